// The unpackers against a plain bit-by-bit reading of the packing, and every 12-bit kernel against the
// scalar one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zyclient/Unpack.h"

namespace {

uint16_t reference(const uint8_t *in, size_t i) {
    // Pixel i occupies bits 12i .. 12i+11 of the little-endian byte stream.
    uint32_t v = 0;
    for (int b = 0; b < 12; ++b) {
        size_t bit = 12 * i + b;
        v |= ((in[bit / 8] >> (bit % 8)) & 1u) << b;
    }
    return static_cast<uint16_t>(v);
}

std::vector<uint8_t> randomBytes(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Unpack, TwelveBitsMatchTheBitStreamForEveryLength) {
    std::mt19937 rng(7);
    for (size_t pixels : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 33u, 1000u, 4097u}) {
        std::vector<uint8_t> in = randomBytes(zy::packedBytes(pixels, 12), rng);
        std::vector<uint16_t> out(pixels + 1, 0xBEEF);
        std::vector<uint16_t> scalar(pixels + 1, 0xBEEF);
        ASSERT_TRUE(zy::unpack(in.data(), in.size(), 12, out.data(), pixels));
        ASSERT_TRUE(zy::unpack12With(zy::Unpack12Kernel::Scalar, in.data(), scalar.data(), pixels));
        for (size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(out[i], reference(in.data(), i)) << pixels << " " << i;
            ASSERT_EQ(scalar[i], out[i]) << pixels << " " << i;
        }
        EXPECT_EQ(out[pixels], 0xBEEF) << "wrote past the end for " << pixels;
        EXPECT_EQ(scalar[pixels], 0xBEEF) << "wrote past the end for " << pixels;
    }
}

// Each length from 0 to 200 and some long ones, at every input alignment: the kernels' group sizes
// (8 and 16 pixels) and their loads' reach past a group leave tails of every size. The input ends at
// the end of its allocation, so a load past it shows under AddressSanitizer.
TEST(Unpack, EveryTwelveBitKernelMatchesTheScalarOne) {
    using K = zy::Unpack12Kernel;
    std::mt19937 rng(11);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {1021u, 4096u, 4099u, 5120u * 3u + 1u}) lengths.push_back(n);
    int ran = 0;
    for (K k : {K::Sse2, K::Ssse3, K::Avx2}) {
        for (size_t pixels : lengths) {
            for (size_t shift = 0; shift < 4; ++shift) {
                const size_t bytes = zy::packedBytes(pixels, 12);
                std::vector<uint8_t> storage = randomBytes(bytes + shift, rng);
                const uint8_t *in = storage.data() + shift;
                std::vector<uint16_t> want(pixels + 1, 0xBEEF), got(pixels + 1, 0xBEEF);
                ASSERT_TRUE(zy::unpack12With(K::Scalar, in, want.data(), pixels));
                if (!zy::unpack12With(k, in, got.data(), pixels)) break;  // not on this CPU or build
                ++ran;
                ASSERT_EQ(got, want) << zy::kernelName(k) << " " << pixels << " pixels, input shifted by " << shift;
            }
        }
    }
    EXPECT_GT(ran, 0) << "no vector kernel ran";
}

// Outputs past the caches' size take another path (stores that bypass them, from a 32-byte boundary):
// at every output alignment, the same samples.
TEST(Unpack, ALargeOutputAtAnyAlignmentMatchesTheScalarKernel) {
    std::mt19937 rng(5);
    const size_t pixels = 5120u * 3840u + 6u;
    std::vector<uint8_t> in = randomBytes(zy::packedBytes(pixels, 12), rng);
    std::vector<uint16_t> want(pixels);
    ASSERT_TRUE(zy::unpack12With(zy::Unpack12Kernel::Scalar, in.data(), want.data(), pixels));
    std::vector<uint16_t> storage(pixels + 16);
    for (size_t shift = 0; shift < 16; shift += 3) {
        uint16_t *out = storage.data() + shift;
        std::fill(storage.begin(), storage.end(), 0xBEEF);
        zy::unpack12(in.data(), out, pixels);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << "output shifted by " << shift << " samples";
        ASSERT_EQ(out[pixels], 0xBEEF);
    }
}

TEST(Unpack, EightAndSixteenBitsMatchTheirBytesForEveryLength) {
    std::mt19937 rng(3);
    for (size_t pixels = 0; pixels <= 70; ++pixels) {
        std::vector<uint8_t> in = randomBytes(2 * pixels + 1, rng);
        std::vector<uint16_t> out(pixels + 1, 0xBEEF);
        ASSERT_TRUE(zy::unpack(in.data() + 1, 2 * pixels, 16, out.data(), pixels));
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(out[i], in[1 + 2 * i] | (in[2 + 2 * i] << 8)) << pixels;
        EXPECT_EQ(out[pixels], 0xBEEF);
        ASSERT_TRUE(zy::unpack(in.data(), pixels, 8, out.data(), pixels));
        for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(out[i], in[i]) << pixels;
        EXPECT_EQ(out[pixels], 0xBEEF);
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
