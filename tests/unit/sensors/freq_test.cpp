// The CMV20000 model's LVDS clock: SetFreq's bounds, the synthesiser it
// programs, the retraining, and what the exposure reads at the new clock.
#include "DebugLines.h"
#include "SensorRig.h"

namespace {

// Changes the LVDS clock through SetFreq on a sensor that is already trained, then compares the
// frequency in the context, the emulated synthesiser, the link status and the exposure. SetUp has
// to run InitSensor first, so the tests start at 240 MHz with a working link and 31 exposure
// counts. Training prints to standard output, which is captured around each such call.
class Freq : public SensorRig {
protected:
    void SetUp() override {
        SensorRig::SetUp();
        open(ZYEMU_SENSOR_CMV20000);
        ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
        ::testing::internal::CaptureStdout();
        const uint32_t st = sal_.InitSensor(&ctx_);
        ::testing::internal::GetCapturedStdout();
        // Checked only after the capture has ended, because a failing ASSERT returns at once and
        // would leave standard output captured.
        ASSERT_EQ(st, ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetFOT(&ctx_, 10), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    }
    // The frequency goes in and out through mhz: on success it holds the clock actually reached.
    uint32_t setFreq(float *mhz, std::string *out) {
        ::testing::internal::CaptureStdout();
        const uint32_t st = sal_.SetFreq(&ctx_, mhz);
        *out = ::testing::internal::GetCapturedStdout();
        return st;
    }
    zyemu_clock clock() {
        zyemu_clock c{};
        EXPECT_EQ(zyemu_get_clock(cam_, &c), 0);
        return c;
    }
    float freq() {
        float f = 0;
        EXPECT_EQ(sal_.GetFreq(&ctx_, &f), ZY_STATUS_OK);
        return f;
    }
    static bool endsWith(const std::string &s, const std::string &tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
};

TEST_F(Freq, OutOfBoundsIsRefusedAndNothingIsReprogrammed) {
    // Two values just outside 120 to 480, then zero and a negative one.
    for (float f : {119.9f, 480.1f, 0.0f, -240.0f}) {
        DebugLines log;
        trace();
        float mhz = f;
        std::string out;
        EXPECT_EQ(setFreq(&mhz, &out), ZY_STATUS_BAD_ARGUMENT) << f;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(trace().empty()) << f;
        EXPECT_EQ(mhz, f);
        char line[128];
        // Formatted at run time because %f shows the float's real value: 119.9f prints as
        // 119.900002.
        snprintf(line, sizeof line, "zyApi: SAL_CMV20000_SetFreq invalid frequency value (%f)\n",
                 static_cast<double>(f));
        EXPECT_EQ(log.lines(), std::vector<std::string>{line});
    }
    EXPECT_EQ(freq(), 240.0f);
    EXPECT_EQ(clock().reconfigurations, 0u);
}

TEST_F(Freq, BoundsAreAcceptedAndTheLinkRetrains) {
    struct Case {
        float asked;
        const char *line;
    };
    const Case cases[] = {{120.0f, "Frequency set to 120.00\n"}, {480.0f, "Frequency set to 480.77\n"}};
    // SetUp has already trained the link, so the count starts from there and must rise by exactly
    // one per change.
    uint32_t requests = status().training_requests;
    for (const Case &c : cases) {
        float mhz = c.asked;
        std::string out;
        ASSERT_EQ(setFreq(&mhz, &out), ZY_STATUS_OK) << c.asked;
        // Only the end is compared, so earlier output may vary. The single dot stands for one
        // training attempt.
        EXPECT_TRUE(endsWith(out, std::string(c.line) + "CMV Serdes training please wait...\n.")) << out;
        // The achieved clock goes back to the caller and into the context; the board runs it.
        EXPECT_EQ(freq(), mhz);
        EXPECT_NEAR(clock().output_mhz[0], mhz, 0.001);
        EXPECT_EQ(clock().locked, 1u);
        EXPECT_EQ(status().trained, 1u);
        EXPECT_EQ(status().training_requests, ++requests);
    }
    // Left over from the last case: the limit of 480 applies to the frequency asked for, and the
    // clock reached may lie slightly above it.
    EXPECT_NEAR(freq(), 480.769f, 0.001);
}

TEST_F(Freq, ExposureIsReportedAtTheNewClock) {
    float mhz = 120.0f;
    std::string out;
    ASSERT_EQ(setFreq(&mhz, &out), ZY_STATUS_OK);
    // The counts stay; each is now twice as long.
    EXPECT_EQ(sensorReg(33) * 256 + sensorReg(32), 31u);
    uint32_t us = 0;
    ASSERT_EQ(sal_.GetExposure(&ctx_, &us), ZY_STATUS_OK);
    // 31 counts are 30 * 641 + 471 = 19701 clocks, now of 12 / 120 MHz = 0.1 us each.
    EXPECT_EQ(us, 1970u);
    zyemu_frame_info f{};
    ASSERT_EQ(zyemu_get_frame_info(cam_, &f), 0);
    EXPECT_EQ(f.exposure_us, us);
    // Asked again for 1000 us, the model now needs 16 counts.
    ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    // (10000 - 471) / 641 + 1 = 15.87, rounded to 16.
    EXPECT_EQ(sensorReg(33) * 256 + sensorReg(32), 16u);
}

TEST_F(Freq, ClockThatDoesNotLockStopsBeforeTraining) {
    ASSERT_EQ(zyemu_set_clock_fault(cam_, ZYEMU_CLOCK_NEVER_LOCK), 0);
    DebugLines log;
    float mhz = 300.0f;
    std::string out;
    const uint32_t st = setFreq(&mhz, &out);
    // The exact status is left open, but the log line must carry the same number.
    EXPECT_NE(st, ZY_STATUS_OK);
    EXPECT_TRUE(log.contains("zyApi: Error on SAL call (" + std::to_string(st) +
                             ") - SAL_WK_Set_Clock(ctx, freq, &idelaye2_refclk, &cmv_master_clock)\n"));
    EXPECT_EQ(out.find("Frequency set to"), std::string::npos);
    // The context takes the new frequency only after the clock has been set, so the old one
    // remains.
    EXPECT_EQ(freq(), 240.0f);
    EXPECT_EQ(status().released, 0u);  // left in reset
    // Without a clock the link does not train: the start-up gives up at its bound.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(sal_.InitSensor(&ctx_), ZY_STATUS_TIMEOUT);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status().trained, 0u);
}

}  // namespace
