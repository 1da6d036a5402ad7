// The lens section of the emulator's control panel.
#include "LensFixture.h"

namespace {

// These tests configure emulated lenses through the panel calls and then read them back through
// the camera library. A refused setting must leave the plugged lens as it was, and a setting made
// before the port is powered must be what the library finds once it enables the lens.
class LensPanel : public LensTest {};

TEST_F(LensPanel, RefusesWhatNoLensCanBe) {
    plug({ZYEMU_LENS_PRIME});
    struct Case {
        uint32_t kind, focal_min, focal_max, raw_min, raw_max;
    };
    // Each row breaks one rule and keeps the other values acceptable, so a refusal can be put down
    // to that rule. 0x10000 and 256 are the first values past their limits.
    const Case refused[] = {
        {3, 50, 50, 16, 72},       // no such kind
        {1, 60, 50, 16, 72},       // focal range reversed
        {1, 50, 0x10000, 16, 72},  // focal length beyond 16 bits
        {1, 50, 50, 72, 16},       // aperture range reversed
        {1, 50, 50, 16, 256},      // raw aperture beyond 8 bits
    };
    for (const Case &k : refused)
        EXPECT_EQ(zyemu_set_lens(cam().id, k.kind, k.focal_min, k.focal_max, k.raw_min, k.raw_max), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_set_lens(cam().id + 100, 1, 50, 50, 16, 72), ZYEMU_ERR_NO_CAMERA);
    uint32_t u = 0;
    int32_t focus = 0;
    EXPECT_EQ(zyemu_get_lens(cam().id, nullptr, &focus, &u, &u), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_get_lens(cam().id + 100, &u, &focus, &u, &u), ZYEMU_ERR_NO_CAMERA);
    // The lens plugged at the start is untouched by the refusals.
    ASSERT_EQ(zyApiFuncLCSetEnable(&cam().lc, 1), ZY_STATUS_OK);
    uint16_t v = 0;
    ASSERT_EQ(zyApiFuncLCGetFStopMaxCount(&cam().lc, &v), ZY_STATUS_OK);
    // The library's count is the raw aperture less 8, so 64 stands for a raw maximum of 72.
    EXPECT_EQ(v, 64);
}

TEST_F(LensPanel, ALensAtRestBeforeThePortIsPowered) {
    plug({ZYEMU_LENS_ZOOM});
    LensCamera::Lens l = cam().lens();
    EXPECT_EQ(l.raw_aperture, 16u);
    EXPECT_EQ(l.focus, 500);
    EXPECT_EQ(l.stabiliser, 0u);
    EXPECT_EQ(l.powered, 0u);
    // The lens is replaced before the enable, so the limits read below come from the new one: raw
    // 12 gives count 4 and raw 90 gives count 82.
    ASSERT_EQ(zyemu_set_lens(cam().id, ZYEMU_LENS_ZOOM, 18, 200, 12, 90), 0);
    ASSERT_EQ(zyApiFuncLCSetEnable(&cam().lc, 1), ZY_STATUS_OK);
    uint16_t v = 0;
    ASSERT_EQ(zyApiFuncLCGetFocalLengthMin(&cam().lc, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 18);
    ASSERT_EQ(zyApiFuncLCGetFocalLengthMax(&cam().lc, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 200);
    ASSERT_EQ(zyApiFuncLCGetFStopMinCount(&cam().lc, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(zyApiFuncLCGetFStopMaxCount(&cam().lc, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 82);
    EXPECT_EQ(cam().lens().raw_aperture, 12u);
}

}  // namespace
