// Each camera keeps its own lens state.
#include <thread>

#include "LensFixture.h"

namespace {

// Two emulated cameras, one with a prime lens and one with a zoom, are driven through separate
// contexts to show that neither disturbs the other. The first test interleaves calls on one
// thread, and the second runs both cameras at once, each thread keeping to its own context.
class TwoCameras : public LensTest {};

TEST_F(TwoCameras, TwoLensesKeepTheirOwnState) {
    plug({ZYEMU_LENS_PRIME, ZYEMU_LENS_ZOOM});
    LensCamera &a = cam(0), &b = cam(1);
    // The second lens gets limits unlike the first one's, so a value from the wrong camera shows
    // up.
    ASSERT_EQ(zyemu_set_lens(b.id, ZYEMU_LENS_ZOOM, 24, 105, 20, 80), 0);
    ASSERT_EQ(zyApiFuncLCSetEnable(&a.lc, 1), ZY_STATUS_OK);
    // The second camera is enabled last and before anything is read, so lens data shared between
    // contexts would now hold the zoom's values.
    ASSERT_EQ(zyApiFuncLCSetEnable(&b.lc, 1), ZY_STATUS_OK);

    uint8_t prime = 0;
    uint16_t u16 = 0;
    ASSERT_EQ(zyApiFuncLCGetIsPrime(&a.lc, &prime), ZY_STATUS_OK);
    EXPECT_EQ(prime, 1) << "the second camera's enable did not overwrite the first";
    ASSERT_EQ(zyApiFuncLCGetFocalLengthMax(&a.lc, &u16), ZY_STATUS_OK);
    EXPECT_EQ(u16, 50);
    ASSERT_EQ(zyApiFuncLCGetFocalLengthMax(&b.lc, &u16), ZY_STATUS_OK);
    EXPECT_EQ(u16, 105);
    ASSERT_EQ(zyApiFuncLCGetFStopMaxCount(&b.lc, &u16), ZY_STATUS_OK);
    EXPECT_EQ(u16, 72);

    // Only the first camera's aperture moves. 2.8 lands on raw 32, count 24, and 2^(24/16) is
    // about 2.83.
    ASSERT_EQ(zyApiFuncLCSetFStopVal(&a.lc, 2.8), ZY_STATUS_OK);
    float f = 0;
    ASSERT_EQ(zyApiFuncLCGetFStopVal(&b.lc, &f), ZY_STATUS_OK);
    EXPECT_FLOAT_EQ(f, 1.68f) << "camera B's lens stays fully open at raw 20";
    EXPECT_EQ(a.lens().raw_aperture, 32u);
    EXPECT_EQ(b.lens().raw_aperture, 20u);

    ASSERT_EQ(zyApiFuncLCSetEnable(&a.lc, 0), ZY_STATUS_OK);
    EXPECT_EQ(zyApiFuncLCGetFStopVal(&a.lc, &f), ZY_STATUS_LENS_NOT_ENABLED);
    EXPECT_EQ(zyApiFuncLCGetFStopVal(&b.lc, &f), ZY_STATUS_OK);
    EXPECT_EQ(a.lens().powered, 0u);
    EXPECT_EQ(b.lens().powered, 1u);
}

TEST_F(TwoCameras, TwoThreadsDriveTheirOwnLensAtOnce) {
    plug({ZYEMU_LENS_PRIME, ZYEMU_LENS_ZOOM});
    // Each thread works on its own device only, as an application may.
    auto drive = [](LensCamera *c, uint16_t index, uint32_t *status) {
        *status = zyApiFuncLCSetEnable(&c->lc, 1);
        // The count climbs by 4 from 8, giving five settings up to 24 and nine up to 40. The loop
        // ends at the first failure, so that status is what the test sees.
        for (uint16_t i = 8; *status == ZY_STATUS_OK && i <= index; i = static_cast<uint16_t>(i + 4))
            *status = zyApiFuncLCSetFStopCount(&c->lc, i);
    };
    uint32_t sa = 1, sb = 1;
    std::thread ta(drive, &cam(0), uint16_t{24}, &sa);
    std::thread tb(drive, &cam(1), uint16_t{40}, &sb);
    // Both threads must have ended before their statuses and contexts are read here.
    ta.join();
    tb.join();
    ASSERT_EQ(sa, ZY_STATUS_OK);
    ASSERT_EQ(sb, ZY_STATUS_OK);
    EXPECT_EQ(cam(0).lc.state.FStopCount, 24);
    EXPECT_EQ(cam(1).lc.state.FStopCount, 40);
    // Raw aperture is count plus 8: 24 gives 32 and 40 gives 48.
    EXPECT_EQ(cam(0).lens().raw_aperture, 32u);
    EXPECT_EQ(cam(1).lens().raw_aperture, 48u);
    EXPECT_EQ(cam(0).lc.state.IsPrime, 1);
    EXPECT_EQ(cam(1).lc.state.IsZoom, 1);
}

}  // namespace
