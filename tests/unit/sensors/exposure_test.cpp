// The CMV20000 model's exposure, frame overhead time, gain, black level, test
// image and the FPGA-side acquisition settings, against the emulated sensor.
#include "DebugLines.h"
#include "SensorRig.h"

namespace {

// Checks the sensor settings by calling the SAL methods and then comparing the returned status,
// the emulated sensor's registers and the log with expected values. Each test starts from the
// fixture's defaults with an FOT of 10, which the exposure figures depend on because the FOT is
// part of the conversion. Calls to trace() return the accesses since the previous call, so a bare
// trace() discards earlier traffic before the step being measured.
class Settings : public SensorRig {
protected:
    void SetUp() override {
        SensorRig::SetUp();
        open(ZYEMU_SENSOR_CMV20000);
        ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetFOT(&ctx_, 10), ZY_STATUS_OK);
    }
    // Register 33 is the high byte and 32 the low one: 3120 counts are 12 * 256 + 48.
    uint32_t counts() { return sensorReg(33) * 256 + sensorReg(32); }
};

// The time asked for, the counts that must land in the register pair, and the whole microseconds
// those counts read back as.
struct ExposureCase {
    uint32_t us, counts, read_back;
};

class Exposure : public Settings, public ::testing::WithParamInterface<ExposureCase> {};

TEST_P(Exposure, ConvertsAt240MHzWithFot10) {
    const ExposureCase &c = GetParam();
    ASSERT_EQ(sal_.SetExposure(&ctx_, c.us), ZY_STATUS_OK);
    EXPECT_EQ(counts(), c.counts);
    uint32_t us = 0;
    ASSERT_EQ(sal_.GetExposure(&ctx_, &us), ZY_STATUS_OK);
    EXPECT_EQ(us, c.read_back);
}

// One clock is 12 / 240 MHz = 0.05 us and the overhead is 47 * 10 + 1 = 471 clocks. For 1000 us,
// (20000 - 471) / 641 + 1 = 31.47, rounded to 31; back again, (30 * 641 + 471) * 0.05 = 985.05,
// cut to 985. Asking for 985 gives 30.998, so rounding to nearest is what keeps a read-back value
// stable. 10 us is shorter than the overhead but still rounds up to 1 count.
INSTANTIATE_TEST_SUITE_P(Cases, Exposure,
                         ::testing::Values(ExposureCase{1000, 31, 985}, ExposureCase{10, 1, 23},
                                           ExposureCase{985, 31, 985}, ExposureCase{100000, 3120, 99987}));

TEST_F(Settings, ExposureOutOfRangeIsRefused) {
    ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    // 1 us comes to 0.3 counts and rounds to 0; 3000000 us needs about 93604, more than the 65535
    // a register pair can hold.
    for (uint32_t us : {1u, 3000000u}) {
        DebugLines log;
        trace();
        EXPECT_EQ(sal_.SetExposure(&ctx_, us), ZY_STATUS_BAD_ARGUMENT) << us;
        // Reading a sensor register itself takes one write to the SPI register, so a single write
        // means the exposure registers were not touched.
        EXPECT_TRUE(writesTo(trace(), FPGA_REG_SENSOR_SPI).size() == 1) << "only the FOT read";
        EXPECT_EQ(counts(), 31u);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind("zyApi: SetExposure_us - out of range count result (", 0), 0u);
    }
    DebugLines log;
    EXPECT_EQ(sal_.SetExposure(&ctx_, 1), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: SetExposure_us - out of range count result (0)\n"});
}

TEST_F(Settings, ConversionsRefuseZeroArguments) {
    DebugLines log;
    // An arbitrary non-zero value, so that a refused conversion writing to its output would show.
    uint32_t out = 77;
    EXPECT_EQ(SAL_CMV20000_CountsToExposure(0, 240, 10, &out), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(out, 77u);
    EXPECT_EQ(SAL_CMV20000_ExposureToCounts(1000, 0, 10, &out), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(out, 77u);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the start is compared; the text after the file name is left open.
    EXPECT_EQ(lines[0].rfind("zyApi: Fatal error: value (exp_counts) is zero in:SAL\\SAL_CMV20000:", 0), 0u);
    EXPECT_EQ(lines[1].rfind("zyApi: Fatal error: value (lvds_clk_MHz) is zero in:SAL\\SAL_CMV20000:", 0), 0u);
    // A register pair of 0 counts leaves the caller's value and still reports success.
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 32, 0), ZY_STATUS_OK);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 33, 0), ZY_STATUS_OK);
    out = 55;
    EXPECT_EQ(sal_.GetExposure(&ctx_, &out), ZY_STATUS_OK);
    EXPECT_EQ(out, 55u);
}

TEST_F(Settings, ExposureFollowsTheFot) {
    ASSERT_EQ(sal_.SetFOT(&ctx_, 240), ZY_STATUS_OK);
    ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    // 47 * 240 clocks of overhead leave 1000 us / 0.05 - 11281 = 8719 clocks: 13.6 counts of 641, plus 1.
    EXPECT_EQ(counts(), 15u);
    uint32_t us = 0;
    ASSERT_EQ(sal_.GetExposure(&ctx_, &us), ZY_STATUS_OK);
    // 15 counts give (14 * 641 + 11281) * 0.05 = 1012.75, read as 1012: above the 1000 asked for,
    // because 14.6 was rounded up. The sum is done in float and cut to whole microseconds.
    EXPECT_EQ(us, static_cast<uint32_t>(static_cast<float>(14 * 641 + 47 * 240 + 1) * 0.05f));
}

TEST_F(Settings, FotBounds) {
    // The values just outside the accepted range of 8 to 240. The refusal is reported as a failed
    // request, not as a bad argument.
    for (uint32_t fot : {7u, 241u}) {
        DebugLines log;
        EXPECT_EQ(sal_.SetFOT(&ctx_, fot), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: SAL_CMV20000_SetFOT invalid fot value (" +
                                                        std::to_string(fot) + ")\n"});
    }
    for (uint32_t fot : {8u, 240u}) {
        EXPECT_EQ(sal_.SetFOT(&ctx_, fot), ZY_STATUS_OK);
        uint32_t v = 0;
        ASSERT_EQ(sal_.GetFOT(&ctx_, &v), ZY_STATUS_OK);
        EXPECT_EQ(v, fot);
        EXPECT_EQ(sensorReg(82), fot);
    }
}

TEST_F(Settings, GainOutsideItsRangeWritesTheDefault) {
    // 1 to 63 are written as they are; 0, 64 and 1000 become 32, and the call still reports
    // success.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 32}, {64, 32}, {1, 1}, {63, 63}, {1000, 32}, {17, 17}};
    for (auto [asked, written] : cases) {
        EXPECT_EQ(sal_.SetGain(&ctx_, asked), ZY_STATUS_OK);
        EXPECT_EQ(sensorReg(126), written) << asked;
        uint32_t g = 0;
        ASSERT_EQ(sal_.GetGain(&ctx_, &g), ZY_STATUS_OK);
        EXPECT_EQ(g, written);
    }
}

TEST_F(Settings, BlackLevelRoundTrips) {
    // The registers hold the offset minus 1296 as a 12-bit two's complement number, the low eight
    // bits in 88 and the high four in 89. For 0 that is -1296, or 0xAF0.
    struct Case {
        int32_t set;
        uint32_t reg88, reg89;
        int32_t get;
    };
    const Case cases[] = {
        {1296, 0x00, 0x0, 1296}, {1295, 0xFF, 0xF, 1295},  {0, 0xF0, 0xA, 0},       {-752, 0x00, 0x8, -752},
        {3343, 0xFF, 0x7, 3343}, {-2800, 0x00, 0x0, 1296}, {5391, 0xFF, 0xF, 1295},
    };
    // Only -752 to 3343 read back unchanged, as they fit the signed 12 bits. Beyond that the value
    // wraps: -2800 gives -4096, stored as 0 and read as 1296, and 5391 gives 4095, stored as 0xFFF
    // and read as 1295.
    for (const Case &c : cases) {
        ASSERT_EQ(sal_.SetBlackLevelOffset(&ctx_, static_cast<uint32_t>(c.set)), ZY_STATUS_OK) << c.set;
        EXPECT_EQ(sensorReg(88), c.reg88) << c.set;
        EXPECT_EQ(sensorReg(89), c.reg89) << c.set;
        uint32_t v = 0;
        ASSERT_EQ(sal_.GetBlackLevelOffset(&ctx_, &v), ZY_STATUS_OK);
        EXPECT_EQ(static_cast<int32_t>(v), c.get) << c.set;
    }
    // One step past the accepted ends, where the difference from 1296 would be -4097 or 4096. The
    // refusal comes before any register access.
    for (int32_t refused : {-2801, 5392}) {
        trace();
        EXPECT_EQ(sal_.SetBlackLevelOffset(&ctx_, static_cast<uint32_t>(refused)), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_TRUE(trace().empty());
    }
}

TEST_F(Settings, TestImageAndAcquisitionSettings) {
    EXPECT_EQ(sal_.SetTestImage(&ctx_, 1), ZY_STATUS_OK);
    EXPECT_EQ(sensorReg(83), 1u);
    // Only 0 and 1 are accepted; the register keeps its earlier 1.
    EXPECT_EQ(sal_.SetTestImage(&ctx_, 2), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(sensorReg(83), 1u);
    EXPECT_EQ(sal_.SetTestImage(&ctx_, 0), ZY_STATUS_OK);
    EXPECT_EQ(sensorReg(83), 0u);

    trace();
    EXPECT_EQ(sal_.SetAcquisitionExposureMode(&ctx_, 2), ZY_STATUS_OK);
    EXPECT_EQ(sal_.SetAcquisitionExposureMode(&ctx_, 3), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(sal_.SetAcquisitionFrameBurstCount(&ctx_, 0), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.SetAcquisitionFrameBurstCount(&ctx_, 5), ZY_STATUS_OK);
    EXPECT_EQ(sal_.SetAcquisitionFrameCount(&ctx_, 9), ZY_STATUS_OK);
    // Taken once and kept, since a second trace() would come back without these accesses. One
    // value per register also proves that the refused mode 3 and burst count 0 were never written.
    const auto t = trace();
    EXPECT_EQ(writesTo(t, FPGA_REG_EXPOSURE_MODE), std::vector<uint32_t>{8});
    EXPECT_EQ(writesTo(t, FPGA_REG_BURST_COUNT), std::vector<uint32_t>{5});
    EXPECT_EQ(writesTo(t, FPGA_REG_FRAME_COUNT), std::vector<uint32_t>{9});
}

TEST_F(Settings, CountersReadTheirRegisters) {
    // Set directly on the board, with three different values so that a getter reading the wrong
    // counter is noticed.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_FRAME_COUNT, 12), 0);
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_FRAMES_LOST, 3), 0);
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_FRAMES_UNDERRUN, 4), 0);
    uint32_t n = 0, lost = 0, under = 0;
    EXPECT_EQ(sal_.GetAcquisitionFrameCount(&ctx_, &n), ZY_STATUS_OK);
    EXPECT_EQ(sal_.GetAcquisitionFrameLost(&ctx_, &lost), ZY_STATUS_OK);
    EXPECT_EQ(sal_.GetAcquisitionFrameUnderrun(&ctx_, &under), ZY_STATUS_OK);
    EXPECT_EQ((std::vector<uint32_t>{n, lost, under}), (std::vector<uint32_t>{12, 3, 4}));
    // A failed read still reports 0, with a defined value.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    n = 99;
    EXPECT_EQ(sal_.GetAcquisitionFrameCount(&ctx_, &n), ZY_STATUS_OK);
    EXPECT_EQ(n, 0u);
}

TEST_F(Settings, FailedFotReadStopsTheExposure) {
    DebugLines log;
    // SetExposure reads the FOT before it converts, so the failed request hits that read and its
    // status is passed on.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    EXPECT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_TRUE(log.contains("zyApi: Error on SAL call (43) - SAL_CMV20000_GetFOT(ctx,&fot)\n"));
}

}  // namespace
