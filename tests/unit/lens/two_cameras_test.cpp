// Each camera keeps its own lens state.
#include "LensFixture.h"

namespace {

class TwoCameras : public LensTest {};

TEST_F(TwoCameras, TwoLensesKeepTheirOwnState) {
    plug({ZYEMU_LENS_PRIME, ZYEMU_LENS_ZOOM});
    LensCamera &a = cam(0), &b = cam(1);
    ASSERT_EQ(zyemu_set_lens(b.id, ZYEMU_LENS_ZOOM, 24, 105, 20, 80), 0);
    ASSERT_EQ(zyApiFuncLCSetEnable(&a.lc, 1), ZY_STATUS_OK);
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

}  // namespace
