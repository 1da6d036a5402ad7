// User sets loaded from the emulated camera's flash and applied through the board's SAL
// entries: the registers show the effect.
#include <gtest/gtest.h>

#include "../fal/FalCameraFixture.h"
#include "Layers/Preset/USL_UpperLayer.h"
#include "SAL/SAL_CMV20000.h"

namespace {

// Joins the user set layer to the camera's own flash layer and SAL table, so a load runs from the
// stored text down to the emulated registers.
class UserSetCamera : public FalCameraTest {
protected:
    void SetUp() override {
        FalCameraTest::SetUp();
        // The context holds pointers to the base fixture's members, so it is filled after the base
        // set-up. The two zeros leave user set 0 selected for tests that choose none.
        usl_ = uslctx{&fal_, &ctx_, &sal_, 0, 0};
    }
    // Writes the text as file n. The file has to be selected first, because the write goes to the
    // selected one.
    void store(uint32_t n, const std::string &text) {
        ASSERT_EQ(fal_._up.Set_FileSelector(&fal_, n), 0u);
        ASSERT_EQ(FAL_WriteBufferToSelectedFile(&fal_, reinterpret_cast<const uint8_t *>(text.data()),
                                                static_cast<uint32_t>(text.size())),
                  0u);
    }
    // Reads the FPGA register through the emulator, past the SAL, so a value cached above the
    // board could not satisfy the test.
    uint32_t reg(uint32_t n) {
        uint32_t v = 0;
        EXPECT_EQ(zyemu_fpga_read(cam_, n, &v), 0);
        return v;
    }
    uslctx usl_{};
};

// UserHeaderAddr and UserHeaderDat end up in the metadata selector and value registers.
// UserOutputValueAll occurs twice to show that entries are applied one after another.
TEST_F(UserSetCamera, AppliedFeaturesShowInTheRegisters) {
    store(1,
          "<set><parameters>"
          "<p><name>UserHeaderAddr</name><value>2</value></p>"
          "<p><name>UserHeaderDat</name><value>4660</value></p>"
          "<p><name>UserOutputValueAllMask</name><value>65535</value></p>"
          "<p><name>UserOutputValueAll</name><value>5</value></p>"
          "<p><name>UserOutputValueAll</name><value>6</value></p>"
          "</parameters></set>");
    ASSERT_EQ(USL_Set_UserSetSelector(&usl_, USL_USERSET_1), 0u);
    ASSERT_EQ(USL_UserSetLoad(&usl_), 0u);
    EXPECT_EQ(reg(FPGA_REG_USER_METADATA_SELECTOR), 2u);
    EXPECT_EQ(reg(FPGA_REG_USER_METADATA_VALUE), 4660u);
    uint32_t outputs = 0;
    ASSERT_EQ(sal_.GetUserOutputValueAll(&ctx_, &outputs), 0u);
    EXPECT_EQ(outputs, 6u);  // the later entry wins
}

TEST_F(UserSetCamera, FactoryUserSet0OnABoardWithoutSensorEntries) {
    // Board entries only: FOT, Exposure and Gain are empty and skipped; the load succeeds.
    DebugLines lines;
    EXPECT_EQ(USL_UserSetLoad(&usl_), 0u);
    EXPECT_TRUE(lines.contains("feature FOT is not provided by this camera"));
    EXPECT_TRUE(lines.contains("feature Gain is not provided by this camera"));
}

// The address 100000 is refused by the SAL entry, yet the load still reports success and goes on,
// so the 7 that follows reaches the value register.
TEST_F(UserSetCamera, RefusedValueIsSkipped) {
    store(2,
          "<set><parameters>"
          "<p><name>UserHeaderAddr</name><value>100000</value></p>"
          "<p><name>UserHeaderDat</name><value>7</value></p>"
          "</parameters></set>");
    ASSERT_EQ(USL_Set_UserSetSelector(&usl_, USL_USERSET_2), 0u);
    // Taken just before the load, so the check does not depend on what the register holds after
    // start-up.
    uint32_t before = reg(FPGA_REG_USER_METADATA_SELECTOR);
    ASSERT_EQ(USL_UserSetLoad(&usl_), 0u);
    EXPECT_EQ(reg(FPGA_REG_USER_METADATA_SELECTOR), before);
    EXPECT_EQ(reg(FPGA_REG_USER_METADATA_VALUE), 7u);
}

}  // namespace

namespace {

// The same camera with the CMV20000 model's entries over the board's.
class UserSetCmv : public UserSetCamera {
protected:
    // Must follow the base set-up, or the board's table would replace these entries. usl_ points
    // at sal_, so it sees the new ones without being filled again.
    void SetUp() override {
        UserSetCamera::SetUp();
        SAL_CMV20000_InitHandlers(&sal_);
    }
    // Joins the low byte in register 32 and the high byte in register 33: 2 and 1 would give 258.
    uint32_t exposureCounts() {
        uint16_t lo = 0, hi = 0;
        EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 32, &lo), 0u);
        EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 33, &hi), 0u);
        return static_cast<uint32_t>(hi) << 8 | lo;
    }
    // The counts a direct SetExposure gives, restoring nothing.
    uint32_t directCounts(uint32_t us) {
        EXPECT_EQ(sal_.SetExposure(&ctx_, us), 0u);
        return exposureCounts();
    }
};

// Gain 50 and FOT 20 are set beforehand so that the 32 and 10 read back can only come from the
// user set.
TEST_F(UserSetCmv, FactoryUserSet0SetsFotExposureAndGainInTheSensor) {
    ASSERT_EQ(sal_.SetGain(&ctx_, 50), 0u);
    ASSERT_EQ(sal_.SetFOT(&ctx_, 20), 0u);
    ASSERT_EQ(USL_UserSetLoad(&usl_), 0u);
    uint32_t fot = 0, gain = 0;
    ASSERT_EQ(sal_.GetFOT(&ctx_, &fot), 0u);
    ASSERT_EQ(sal_.GetGain(&ctx_, &gain), 0u);
    EXPECT_EQ(fot, 10u);
    EXPECT_EQ(gain, 32u);
    // Read before directCounts is called, since that overwrites the same registers. The direct
    // calls also run under the loaded FOT and gain, so both exposures are converted with the same
    // settings.
    uint32_t loaded = exposureCounts();
    // Shows that the counts do change with the exposure; without it the next comparison could pass
    // for a constant.
    EXPECT_NE(loaded, directCounts(500));
    EXPECT_EQ(loaded, directCounts(10000));
}

// Gain becomes 64, the lower-case name is logged and skipped, and "40abc" converts to 40. The
// second Exposure replaces the first.
TEST_F(UserSetCmv, OrderOverrideAndWrongCaseInTheSensor) {
    store(1,
          "<set><parameters>"
          "<p><name>Exposure</name><value>10000</value></p>"
          "<p><name>Gain</name><value>64</value></p>"
          "<p><name>gain</name><value>3</value></p>"
          "<p><name>Gain</name><value>40abc</value></p>"
          "<p><name>Exposure</name><value>20000</value></p>"
          "</parameters></set>");
    ASSERT_EQ(USL_Set_UserSetSelector(&usl_, USL_USERSET_1), 0u);
    DebugLines lines;
    ASSERT_EQ(USL_UserSetLoad(&usl_), 0u);
    EXPECT_TRUE(lines.contains("feature gain not found in list of supported features."));
    uint32_t gain = 0;
    ASSERT_EQ(sal_.GetGain(&ctx_, &gain), 0u);
    EXPECT_EQ(gain, 40u);
    uint32_t loaded = exposureCounts();
    EXPECT_NE(loaded, directCounts(10000));
    EXPECT_EQ(loaded, directCounts(20000));
}

}  // namespace
