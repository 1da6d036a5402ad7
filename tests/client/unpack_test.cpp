// The 12-bit unpacker against a plain bit-by-bit reading of the packing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zyclient/Unpack.h"

namespace {

// Compares the 12-bit unpacker with a slow reference that gathers each pixel one bit at a time,
// over random input of several lengths, then checks 8-bit and 16-bit input and the refused cases.
// The generator has a fixed seed, so a failure repeats.
uint16_t reference(const std::vector<uint8_t> &in, size_t i) {
    // Pixel i occupies bits 12i .. 12i+11 of the little-endian byte stream.
    uint32_t v = 0;
    for (int b = 0; b < 12; ++b) {
        // Pixel 1 starts at bit 12, which is byte 1, bit 4: the upper half of the byte it shares
        // with pixel 0.
        size_t bit = 12 * i + b;
        v |= ((in[bit / 8] >> (bit % 8)) & 1u) << b;
    }
    return static_cast<uint16_t>(v);
}

TEST(Unpack, TwelveBitsMatchTheBitStreamForEveryLength) {
    std::mt19937 rng(7);
    for (size_t pixels : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 33u, 1000u, 4097u}) {
        std::vector<uint8_t> in(zy::packedBytes(pixels, 12));
        for (uint8_t &b : in) b = static_cast<uint8_t>(rng());
        // The extra element is a sentinel. 0xBEEF does not fit in 12 bits, so no unpacked pixel
        // can be mistaken for it.
        std::vector<uint16_t> out(pixels + 1, 0xBEEF);
        ASSERT_TRUE(zy::unpack(in.data(), in.size(), 12, out.data(), pixels));
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(out[i], reference(in, i)) << pixels << " " << i;
        EXPECT_EQ(out[pixels], 0xBEEF) << "wrote past the end for " << pixels;
    }
}

TEST(Unpack, OtherWidthsAndShortInput) {
    const uint8_t in[4] = {0x01, 0x02, 0x03, 0x04};
    uint16_t out[4] = {};
    ASSERT_TRUE(zy::unpack(in, 4, 16, out, 2));
    EXPECT_EQ(out[0], 0x0201);
    EXPECT_EQ(out[1], 0x0403);
    ASSERT_TRUE(zy::unpack(in, 4, 8, out, 4));
    EXPECT_EQ(out[3], 4);
    EXPECT_FALSE(zy::unpack(in, 4, 12, out, 3));  // needs 5 bytes
    EXPECT_FALSE(zy::unpack(in, 4, 10, out, 2));
    EXPECT_EQ(zy::packedBytes(3, 12), 5u);
}

}  // namespace
