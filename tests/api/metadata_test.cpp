// zyGetImageMetaData reads header fields out of the caller's memory.
#include <gtest/gtest.h>

#include <cstring>

#include "zyApi.h"

namespace {

TEST(MetaData, FieldPositionsAndWidths) {
    uint8_t header[128];
    // Each byte holds its own index, so an expected value names the bytes read: selector 1 gives
    // 0x0706, which is bytes 7 and 6, low byte first.
    for (int i = 0; i < 128; ++i) header[i] = static_cast<uint8_t>(i);
    struct Case {
        int32_t selector;
        uint32_t expected;
    } cases[] = {
        {0, 0x03020100u}, {1, 0x0706u},      {2, 0x0B0A0908u},  {3, 0x0F0E0D0Cu},  {4, 0x1312u},
        {5, 0x17161514u}, {15, 0x3F3E3D3Cu}, {24, 0x63626160u}, {31, 0x7F7E7D7Cu},
    };
    for (const Case &c : cases) {
        // Starts as all ones so that a two-byte field must clear the upper half; otherwise
        // selector 1 would give 0xFFFF0706.
        uint32_t v = 0xFFFFFFFFu;
        ASSERT_EQ(zyGetImageMetaData(header, c.selector, &v), ZY_STATUS_OK) << c.selector;
        EXPECT_EQ(v, c.expected) << c.selector;
    }
    // 0x1234 stored low byte first is 4660.
    header[6] = 0x34;
    header[7] = 0x12;
    uint32_t v = 0;
    ASSERT_EQ(zyGetImageMetaData(header, 1, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 4660u);
}

TEST(MetaData, SelectorsOutsideTheTableStoreNothing) {
    uint8_t header[128] = {};
    // 16, 20 and 23 fall between the valid selectors 15 and 24; the others lie beyond 31 or below
    // zero.
    for (int32_t selector : {16, 20, 23, 32, -1, 1000}) {
        uint32_t v = 77;
        EXPECT_EQ(zyGetImageMetaData(header, selector, &v), ZY_STATUS_UNKNOWN_NAME) << selector;
        EXPECT_EQ(v, 77u);
    }
    EXPECT_EQ(zyGetImageMetaData(header, 0, nullptr), ZY_STATUS_BAD_ARGUMENT);
    uint32_t v = 0;
    EXPECT_EQ(zyGetImageMetaData(nullptr, 0, &v), ZY_STATUS_BAD_ARGUMENT);
}

}  // namespace
