// Test fixture helpers: a clean emulated machine with the cameras a test wants.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "zyemu.h"

// Packs the first character into the top byte: "CAM0" gives 0x43414D30. The text needs at least
// four characters, as four are read without a length check.
inline uint32_t fourCC(const char *s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

inline int plugCamera(uint32_t serial, const char *user, uint32_t sensor = ZYEMU_SENSOR_CMV20000,
                      uint32_t lens = ZYEMU_LENS_NONE) {
    // A null user name becomes an id of 0. A failed add is reported and the test goes on.
    zyemu_camera cfg{serial, user ? fourCC(user) : 0u, sensor, lens, nullptr};
    int id = -1;
    EXPECT_EQ(zyemu_add_camera(&cfg, &id), 0);
    return id;
}

class EmuTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zyemu_reset(), 0); }
    void TearDown() override { zyemu_reset(); }
};
