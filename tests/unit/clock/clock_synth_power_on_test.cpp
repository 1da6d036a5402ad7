// The emulated synthesiser before anyone programs it.
#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyemu.h"

namespace {

// Reads the emulator's panel directly after a camera is plugged in, with no register access in
// between, and expects a locked 1200 MHz VCO (250 * 24 / 5) feeding three outputs. It also checks
// which panel arguments are refused.
class ClockPowerOn : public EmuTest {};

TEST_F(ClockPowerOn, RunsLockedAt240MHz) {
    const int cam = plugCamera(0x00001A28, "CAM0");
    zyemu_clock c{};
    ASSERT_EQ(zyemu_get_clock(cam, &c), 0);
    EXPECT_EQ(c.locked, 1u);
    EXPECT_EQ(c.valid, 1u);
    EXPECT_EQ(c.reconfigurations, 0u);
    EXPECT_EQ(c.D, 5u);
    EXPECT_EQ(c.M, 24.0);
    EXPECT_EQ(c.vco_mhz, 1200.0);
    EXPECT_EQ(c.output_mhz[0], 240.0);
    EXPECT_EQ(c.output_mhz[1], 200.0);
    EXPECT_EQ(c.output_mhz[2], 30.0);
    for (int o = 3; o < 7; ++o) EXPECT_EQ(c.output_mhz[o], 0.0) << o;
}

TEST_F(ClockPowerOn, PanelRefusesBadArguments) {
    const int cam = plugCamera(0x00001A28, "CAM0");
    zyemu_clock c{};
    EXPECT_EQ(zyemu_get_clock(cam, nullptr), ZYEMU_ERR_ARGUMENT);
    // Only one camera is plugged in, so the next index names none.
    EXPECT_EQ(zyemu_get_clock(cam + 1, &c), ZYEMU_ERR_NO_CAMERA);
    EXPECT_EQ(zyemu_set_clock_fault(cam, 4), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_set_clock_fault(cam + 1, 0), ZYEMU_ERR_NO_CAMERA);
    EXPECT_EQ(zyemu_set_clock_fault(cam, ZYEMU_CLOCK_STUCK_BUSY | ZYEMU_CLOCK_NEVER_LOCK), 0);
}

}  // namespace
