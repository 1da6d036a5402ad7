// Samples read straight from packed payloads agree with the client layer's unpack of the whole frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Packed.h"
#include "zyclient/Unpack.h"

namespace {

// A payload of w x h samples of `bits`, sample i = (i * 37 + 11) within the bits.
std::vector<uint8_t> pack(uint32_t w, uint32_t h, uint32_t bits, std::vector<uint16_t> *samples) {
    const size_t n = size_t{w} * h;
    const uint32_t mask = (1u << bits) - 1;
    samples->resize(n);
    // The index pattern wraps at the sample width. With 12 bits, sample 111 is 4118 & 4095 = 22.
    for (size_t i = 0; i < n; ++i) (*samples)[i] = static_cast<uint16_t>((i * 37 + 11) & mask);
    std::vector<uint8_t> out(zy::packedBytes(n, bits));
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = (*samples)[i];
        if (bits == 8) {
            out[i] = static_cast<uint8_t>(v);
        } else if (bits == 16) {
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        } else if (i % 2 == 0) {
            // Two 12-bit samples share three bytes, low bits first: 0xABC then 0x123 become BC 3A
            // 12. Pairs run on across row ends, so at an odd width such as 37, row 1 begins with
            // the second half of a pair.
            out[3 * (i / 2)] = static_cast<uint8_t>(v);
            out[3 * (i / 2) + 1] = static_cast<uint8_t>(v >> 8);
        } else {
            // The middle byte already holds the even sample's high four bits, so this must OR into
            // it and must run after the even sample's plain assignment.
            out[3 * (i / 2) + 1] |= static_cast<uint8_t>((v & 0x0F) << 4);
            out[3 * (i / 2) + 2] = static_cast<uint8_t>(v >> 4);
        }
    }
    return out;
}

TEST(Packed, WindowsAndDecimationReadTheSamplesWhereTheyAre) {
    struct Case {
        uint32_t bits, w, h;
    };
    for (const Case c : {Case{12, 37, 9}, Case{12, 64, 16}, Case{8, 33, 7}, Case{16, 20, 11}}) {
        std::vector<uint16_t> s;
        const std::vector<uint8_t> p = pack(c.w, c.h, c.bits, &s);
        std::vector<uint16_t> whole(s.size());
        // The client's unpack has to reproduce the samples first, otherwise the window checks
        // below would compare against a wrong packing.
        ASSERT_TRUE(zy::unpack(p.data(), p.size(), c.bits, whole.data(), whole.size()));
        ASSERT_EQ(whole, s) << "the test's packing matches the client's";
        const zyserve::PackedImage img{p.data(), p.size(), c.bits, c.w, c.h};
        // Windows at even and odd columns (a 12-bit pair split), to the last row and column.
        const uint32_t boxes[][4] = {{0, 0, c.w, c.h}, {1, 2, 5, 3}, {c.w - 3, c.h - 2, 3, 2}, {4, 0, 1, 1}};
        for (const auto &b : boxes) {
            std::vector<uint16_t> got(size_t{b[2]} * b[3]);
            ASSERT_TRUE(zyserve::unpackWindow(img, b[0], b[1], b[2], b[3], got.data())) << c.bits;
            for (uint32_t y = 0; y < b[3]; ++y)
                for (uint32_t x = 0; x < b[2]; ++x)
                    ASSERT_EQ(got[y * b[2] + x], s[(b[1] + y) * c.w + b[0] + x])
                        << c.bits << " bits, window at " << b[0] << "," << b[1] << ": " << x << "," << y;
        }
        // Still empty here, so a refused window must return before it writes through this pointer.
        std::vector<uint16_t> out;
        EXPECT_FALSE(zyserve::unpackWindow(img, c.w - 1, 0, 2, 1, out.data())) << "past the right edge";
        EXPECT_FALSE(zyserve::unpackWindow(img, 0, c.h, 1, 1, out.data())) << "below the last row";
        uint32_t dw = 0, dh = 0;
        // Step 3 keeps the middle sample of each 3 x 3 block and drops the incomplete blocks at
        // the edges. A 37 x 9 frame gives 12 x 3, and its first output is sample 1 * 37 + 1 = 38.
        ASSERT_TRUE(zyserve::decimate(img, 3, &out, &dw, &dh));
        ASSERT_EQ(dw, c.w / 3);
        ASSERT_EQ(dh, c.h / 3);
        for (uint32_t y = 0; y < dh; ++y)
            for (uint32_t x = 0; x < dw; ++x) ASSERT_EQ(out[y * dw + x], s[(y * 3 + 1) * c.w + x * 3 + 1]);
    }
}

TEST(Packed, AShortPayloadIsRefused) {
    std::vector<uint16_t> s;
    std::vector<uint8_t> p = pack(16, 4, 12, &s);
    // 64 samples are 32 pairs, or 96 bytes, so 95 remain. Only the last sample is damaged, yet
    // even the 1 x 1 window at the origin must be refused.
    p.pop_back();
    const zyserve::PackedImage img{p.data(), p.size(), 12, 16, 4};
    std::vector<uint16_t> out(64);
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(zyserve::decimate(img, 1, &out, &w, &h));
    EXPECT_FALSE(zyserve::unpackWindow(img, 0, 0, 1, 1, out.data()));
    // The step is the width over the limit, rounded up: 1025 needs 2 because step 1 would leave it
    // one sample too wide, and a width below the limit keeps step 1.
    EXPECT_EQ(zyserve::previewStep(5120, 1024), 5u);
    EXPECT_EQ(zyserve::previewStep(1025, 1024), 2u);
    EXPECT_EQ(zyserve::previewStep(640, 1024), 1u);
}

}  // namespace
