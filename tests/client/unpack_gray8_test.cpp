// The one-pass 8-bit unpacker against the 16-bit one: the top 8 bits of each sample, from any first pixel.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zyclient/Unpack.h"

namespace {

// Random bytes are unpacked once by the 16-bit unpacker, and each window taken by the 8-bit one
// must equal those samples shifted down by bits - 8. A guard byte after every output shows a write
// past the end.
TEST(UnpackTop8, TheTopBitsOfEverySampleFromAnyFirstPixel) {
    std::mt19937 rng(11);
    for (uint32_t bits : {8u, 12u, 16u}) {
        const size_t total = 1001;
        std::vector<uint8_t> in(zy::packedBytes(total, bits));
        for (uint8_t &b : in) b = static_cast<uint8_t>(rng());
        std::vector<uint16_t> wide(total);
        ASSERT_TRUE(zy::unpack(in.data(), in.size(), bits, wide.data(), total));
        // At 12 bits an odd first pixel starts in the middle of a byte: pixel 1 begins at bit 12.
        // The windows {500, 501} and {999, 2} end on the last sample, 1001.
        const struct {
            size_t first, count;
        } cases[] = {{0, 0}, {0, 1}, {0, total}, {1, 1}, {1, 2}, {3, 17}, {4, 16}, {500, 501}, {999, 2}};
        for (const auto &c : cases) {
            std::vector<uint8_t> out(c.count + 1, 0xA5);
            ASSERT_TRUE(zy::unpackTop8(in.data(), in.size(), bits, c.first, out.data(), c.count));
            for (size_t i = 0; i < c.count; ++i)
                ASSERT_EQ(out[i], wide[c.first + i] >> (bits - 8)) << bits << " bits, pixel " << c.first + i;
            EXPECT_EQ(out[c.count], 0xA5) << "wrote past the end: " << bits << " bits from " << c.first;
        }
    }
}

TEST(UnpackTop8, RefusesShortInputAndOtherWidths) {
    const uint8_t in[4] = {0x01, 0x02, 0x03, 0x04};
    uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_FALSE(zy::unpackTop8(in, 4, 12, 1, out, 2));  // pixels 1 and 2 need 5 bytes
    EXPECT_FALSE(zy::unpackTop8(in, 4, 16, 1, out, 2));
    // Two 10-bit pixels would fit in 4 bytes, so the width alone is refused.
    EXPECT_FALSE(zy::unpackTop8(in, 4, 10, 0, out, 2));
    EXPECT_EQ(out[0], 0xA5);
    // Pixel 1 is bits 12 to 23, 0x030 here, so its top 8 bits are 0x03.
    ASSERT_TRUE(zy::unpackTop8(in, 4, 12, 1, out, 1));
    EXPECT_EQ(out[0], 0x03);
}

}  // namespace
