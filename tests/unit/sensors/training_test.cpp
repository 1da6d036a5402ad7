// Sensor start-up and LVDS link training: the CMV20000 model's InitSensor
// against the emulated sensor control (FPGA registers 17, 18, 19).
#include "DebugLines.h"
#include "SensorRig.h"

namespace {

class Training : public SensorRig {
protected:
    void SetUp() override {
        SensorRig::SetUp();
        open(ZYEMU_SENSOR_CMV20000);
    }
    // InitSensor with its standard output.
    uint32_t initSensor(std::string *out) {
        ::testing::internal::CaptureStdout();
        const uint32_t st = sal_.InitSensor(&ctx_);
        *out = ::testing::internal::GetCapturedStdout();
        return st;
    }
    uint32_t reg(uint32_t r) {
        uint32_t v = 0;
        EXPECT_EQ(SAL_GetFPGARegister(&ctx_, r, &v), ZY_STATUS_OK);
        return v;
    }
};

constexpr std::pair<uint32_t, uint16_t> kStartup[] = {
    {84, 131},  {86, 3},    {87, 0},   {94, 72},  {97, 7},   {103, 72},  {104, 102}, {105, 68},
    {108, 228}, {109, 210}, {116, 91}, {117, 91}, {121, 47}, {123, 102}, {92, 0},    {90, 63},
};

TEST_F(Training, TrainsAtTheFirstAttempt) {
    std::string out;
    ASSERT_EQ(initSensor(&out), ZY_STATUS_OK);
    EXPECT_EQ(out, "CMV Serdes training please wait...\n.");
    const zyemu_sensor_status s = status();
    EXPECT_EQ(s.training_requests, 1u);
    EXPECT_EQ(s.trained, 1u);
    EXPECT_EQ(s.released, 1u);
    for (auto [r, v] : kStartup) EXPECT_EQ(sensorReg(r), v) << "register " << r;
    EXPECT_EQ(protocolErrors(), 0u);

    // Acquisition disabled first; the DMA words after training, in order.
    auto t = trace();
    EXPECT_EQ(writesTo(t, FPGA_REG_EXPOSURE_MODE), std::vector<uint32_t>{0});
    EXPECT_EQ(writesTo(t, FPGA_REG_SENSOR_CONTROL), (std::vector<uint32_t>{0, 1, 3, 1}));
    std::vector<std::pair<uint32_t, uint32_t>> dma;
    for (const zyemu_access &a : t)
        if (a.is_write && (a.reg == 36 || a.reg == 37)) dma.emplace_back(a.reg, a.value);
    EXPECT_EQ(dma, (std::vector<std::pair<uint32_t, uint32_t>>{{37, 0}, {36, 1}, {37, 1}, {36, 1}}));
}

TEST_F(Training, RetriesUntilTheLinkTrains) {
    ASSERT_EQ(zyemu_set_training_failures(cam_, 3), 0);
    std::string out;
    ASSERT_EQ(initSensor(&out), ZY_STATUS_OK);
    EXPECT_EQ(out, "CMV Serdes training please wait...\n....");
    EXPECT_EQ(status().training_requests, 4u);
    EXPECT_EQ(status().trained, 1u);
    // Every attempt went through reset and the whole start-up again.
    EXPECT_EQ(writesTo(trace(), FPGA_REG_SENSOR_CONTROL).size(), 16u);
}

TEST_F(Training, GivesUpAfterItsBoundWithTimeout) {
    DebugLines log;
    ASSERT_EQ(zyemu_set_training_failures(cam_, ZYEMU_TRAINING_NEVER), 0);
    std::string out;
    EXPECT_EQ(initSensor(&out), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(out, "CMV Serdes training please wait...\n" + std::string(CMV20000_TRAINING_ATTEMPTS, '.'));
    EXPECT_EQ(status().training_requests, CMV20000_TRAINING_ATTEMPTS);
    EXPECT_EQ(status().trained, 0u);
    EXPECT_TRUE(log.contains("zyApi: SAL_CMV20000_InitSensor - LVDS training failed after 50 attempts\n"));
    // No DMA start words for a link that is down.
    for (const zyemu_access &a : trace()) EXPECT_FALSE(a.is_write && (a.reg == 36 || a.reg == 37));
}

TEST_F(Training, StuckRegisterEngineEndsTheStartUp) {
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, ZYEMU_SENSOR_BUSY_STUCK), 0);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 10, 1), ZY_STATUS_OK);
    std::string out;
    EXPECT_EQ(initSensor(&out), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(status().training_requests, 0u);  // no attempt without the start-up values
}

// Each case: the start-up as InitSensor does it, with one thing wrong.
struct Fault {
    const char *what;
    uint32_t run;           // run bit of the training request
    uint32_t mode;          // mode of the training request
    uint32_t bad_register;  // a start-up register written wrong (0: none)
    uint32_t status;        // register 19 once the request settled
};

class TrainingFault : public Training, public ::testing::WithParamInterface<Fault> {};

TEST_P(TrainingFault, LinkDoesNotTrain) {
    const Fault &f = GetParam();
    SAL_SetSensorControl(&ctx_, 0, 0, 0);
    SAL_SetSensorControl(&ctx_, 1, 0, 0);
    for (auto [r, v] : kStartup)
        ASSERT_EQ(SAL_SetSensorRegister(&ctx_, r, r == f.bad_register ? static_cast<uint16_t>(v + 1) : v),
                  ZY_STATUS_OK);
    SAL_SetSensorControl(&ctx_, f.run, 1, f.mode);
    SAL_SetSensorControl(&ctx_, f.run, 0, f.mode);
    uint32_t s = 0;
    for (int i = 0; i < 10; ++i) s = reg(FPGA_REG_SERDES_STATUS);
    EXPECT_EQ(s, f.status) << f.what;
    // The lock word never has its low half set, whatever the high half shows.
    EXPECT_EQ(reg(FPGA_REG_SERDES_LOCK) & 0xFFFFu, 0u) << f.what;
    EXPECT_EQ(status().trained, 0u) << f.what;
}

INSTANTIATE_TEST_SUITE_P(Conditions, TrainingFault,
                         ::testing::Values(Fault{"held in reset", 0, 0, 0, 0},
                                           Fault{"mode of the other sensor", 1, 2, 0, 1},
                                           Fault{"start-up register 108 wrong", 1, 0, 108, 3},
                                           Fault{"start-up register 90 wrong", 1, 0, 90, 3}));

TEST_F(Training, WaitReportsTheOutcomeOfOneRequest) {
    SAL_SetSensorControl(&ctx_, 1, 0, 0);
    for (auto [r, v] : kStartup) ASSERT_EQ(SAL_SetSensorRegister(&ctx_, r, v), ZY_STATUS_OK);
    EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, 2), 1u);
    EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, 0), 0u);
    // Trained: alignment and lock in the low halves for this sensor.
    EXPECT_NE(reg(FPGA_REG_SENSOR_CONTROL) & 0xFFFFu, 0u);
    EXPECT_NE(reg(FPGA_REG_SERDES_LOCK) & 0xFFFFu, 0u);
    EXPECT_EQ(reg(FPGA_REG_SERDES_STATUS), 3u);
    // Reset drops the link.
    SAL_SetSensorControl(&ctx_, 0, 0, 0);
    EXPECT_EQ(reg(FPGA_REG_SERDES_STATUS), 0u);
    EXPECT_EQ(status().trained, 0u);
}

class Training4096 : public SensorRig {};

TEST_F(Training4096, StatusWordsCountInTheHighHalf) {
    open(ZYEMU_SENSOR_4096);
    const std::pair<uint32_t, uint16_t> startup[] = {
        {69, 2},     {102, 8312}, {108, 12381}, {124, 15},  {82, 3122},  {83, 5898},   {84, 257},
        {85, 257},   {86, 257},   {87, 1815},   {88, 1815}, {98, 39177}, {107, 10326}, {109, 14319},
        {112, 85},   {113, 539},  {114, 200},   {81, 1},    {90, 21845}, {91, 21845},  {92, 21845},
        {93, 21845}, {94, 7},     {123, 242},   {118, 0},
    };
    SAL_SetSensorControl(&ctx_, 0, 0, 0);
    SAL_SetSensorControl(&ctx_, 1, 0, 0);
    for (auto [r, v] : startup) ASSERT_EQ(SAL_SetSensorRegister(&ctx_, r, v), ZY_STATUS_OK);
    SAL_SetSensorControl(&ctx_, 1, 0, 2);
    // Register 89 belongs to the start-up too: without it the lanes do not lock.
    EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, 2), 1u);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 89, 128), ZY_STATUS_OK);
    EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, 2), 0u);
    uint32_t a = 0, l = 0;
    ASSERT_EQ(SAL_GetFPGARegister(&ctx_, FPGA_REG_SENSOR_CONTROL, &a), ZY_STATUS_OK);
    ASSERT_EQ(SAL_GetFPGARegister(&ctx_, FPGA_REG_SERDES_LOCK, &l), ZY_STATUS_OK);
    EXPECT_EQ(a & 0xFFFFu, 0u);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(l & 0xFFFFu, 0u);
    EXPECT_NE(l, 0u);
    EXPECT_EQ(protocolErrors(), 0u);
}

}  // namespace
