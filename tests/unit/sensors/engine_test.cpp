// The emulated sensor register engine (FPGA register 16) as the sensor layer's
// register access meets it, and the malformed commands it refuses.
#include "SensorRig.h"

namespace {

// Checks the command protocol of the emulated sensor engine behind FPGA register 16. Well-formed
// commands go through SAL_SetSensorRegister and SAL_GetSensorRegister, while malformed or badly
// timed ones are written straight to the register through the dal_ table. Results are read by the
// emulator's back door, which uses up no busy polls, and by its count of protocol errors. Each
// test calls open() first, as the rig's SetUp does not plug in a camera.
class Engine : public SensorRig {
protected:
    // Register 16 read as a plain register, without the access protocol.
    uint32_t raw16() {
        uint32_t v = 0;
        // A read this way counts as one poll of a busy engine, so calling it in a loop runs the
        // busy time down. Bit 31 of the result is the busy flag.
        EXPECT_EQ(dal_.GetReg(&dctx_, FPGA_REG_SENSOR_SPI, &v), ZY_STATUS_OK);
        return v;
    }
};

TEST_F(Engine, WriteThenReadRoundTripsAnEightBitRegister) {
    open(ZYEMU_SENSOR_CMV20000);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 126, 45), ZY_STATUS_OK);
    EXPECT_EQ(sensorReg(126), 45u);
    uint16_t v = 0;
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 126, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 45);
    // The write carried its data at the top of the low half, the read got it right-aligned.
    auto t = trace();
    auto writes = writesTo(t, FPGA_REG_SENSOR_SPI);
    ASSERT_EQ(writes.size(), 2u);
    // 126 + 0x8F80 + 8 * 512 = 0x9FFE and 45 << 8 = 0x2D00, so the word is 0x9FFE2D00. The read
    // command below lacks the 0x80 bit and carries no data: 0x9F7E0000.
    EXPECT_EQ(writes[0], ((126u + 0x8F80u + 8u * 512u) << 16) + (45u << 8));
    EXPECT_EQ(writes[1], (126u + 0x8F00u + 8u * 512u) << 16);
    // The last access is the poll that delivered the value. The mask keeps the busy bit and the
    // data, so equality with 45 also proves that the engine was idle.
    EXPECT_EQ(t.back().value & 0x8000FFFFu, 45u);
    EXPECT_EQ(protocolErrors(), 0u);
}

TEST_F(Engine, SixteenBitRegistersKeepTheWholeValue) {
    open(ZYEMU_SENSOR_4096);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 98, 39177), ZY_STATUS_OK);
    uint16_t v = 0;
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 98, &v), ZY_STATUS_OK);
    // 39177 is 0x9909 and needs both bytes; a path that kept the low byte alone would return 9.
    EXPECT_EQ(v, 39177);
    EXPECT_EQ(protocolErrors(), 0u);
}

TEST_F(Engine, StaysBusyForTheConfiguredPolls) {
    open();
    for (uint32_t polls : {0u, 1u, 5u}) {
        ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, polls), 0);
        // The write returns without waiting for the engine to finish, so the full number of polls
        // is left for the loop below to count.
        ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 82, 12), ZY_STATUS_OK);
        uint32_t busy = 0;
        while (raw16() & 0x80000000u) ++busy;
        EXPECT_EQ(busy, polls);
    }
}

TEST_F(Engine, BackDoorLooksWithoutUsingUpPolls) {
    open();
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, 3), 0);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 82, 12), ZY_STATUS_OK);
    // Five looks are more than the three polls configured. If they were counted, the later ones
    // would find the engine idle.
    for (int i = 0; i < 5; ++i) {
        uint32_t v = 0;
        ASSERT_EQ(zyemu_fpga_read(cam_, FPGA_REG_SENSOR_SPI, &v), 0);
        EXPECT_NE(v & 0x80000000u, 0u);
    }
    uint32_t busy = 0;
    while (raw16() & 0x80000000u) ++busy;
    EXPECT_EQ(busy, 3u);
}

TEST_F(Engine, StuckEngineEndsTheAccessWithTimeout) {
    open();
    uint16_t v = 0;
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 82, &v), ZY_STATUS_OK);  // the engine is idle
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, ZYEMU_SENSOR_BUSY_STUCK), 0);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 82, 13), ZY_STATUS_OK);  // taken, never finishes
    // The access waits for the engine before and after its command, so the write still in progress
    // is enough to end it.
    EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 82, &v), ZY_STATUS_TIMEOUT);
    // Unstuck, the engine finishes the command it holds and takes new ones.
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, 2), 0);
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 82, &v), ZY_STATUS_OK);
    // Reading 13 shows that the held write was carried out and not dropped.
    EXPECT_EQ(v, 13);
}

// One bad command: a label for failure messages, the sensor to plug in, and the complete 32-bit
// word for register 16.
struct Malformed {
    const char *what;
    uint32_t sensor;
    uint32_t word;
};

class EngineMalformed : public SensorRig, public ::testing::WithParamInterface<Malformed> {};

TEST_P(EngineMalformed, IsCountedAndNotExecuted) {
    open(GetParam().sensor);
    const uint32_t before = sensorReg(10);
    // Written directly because SAL_SetSensorRegister builds the word itself and could not produce
    // these forms.
    ASSERT_EQ(dal_.SetReg(&dctx_, FPGA_REG_SENSOR_SPI, GetParam().word), ZY_STATUS_OK);
    EXPECT_EQ(protocolErrors(), 1u) << GetParam().what;
    EXPECT_EQ(sensorReg(10), before) << GetParam().what;
    // The engine still finishes, so a waiting driver is not left hanging.
    uint16_t v = 0;
    EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 10, &v), ZY_STATUS_OK);
}

// A good write of 7 to register 10 on the 8-bit sensor is 0x9F8A0700, and the words for that
// sensor each spoil one part of it. Register 300 turns 0x8F80 into 0x90AC, changing bits above the
// seven address bits. The cases are named by index because the labels contain spaces, which test
// names do not allow.
INSTANTIATE_TEST_SUITE_P(Commands, EngineMalformed,
                         ::testing::Values(Malformed{"16-bit width code on the 8-bit sensor", ZYEMU_SENSOR_CMV20000,
                                                     ((10u + 0x8F80u + 16u * 512u) << 16) + 7u},
                                           Malformed{"8-bit width code on the 16-bit sensor", ZYEMU_SENSOR_4096,
                                                     ((10u + 0x8F80u + 8u * 512u) << 16) + (7u << 8)},
                                           Malformed{"register 300 carries into the fixed bits", ZYEMU_SENSOR_CMV20000,
                                                     ((300u + 0x8F80u + 8u * 512u) << 16) + (7u << 8)},
                                           Malformed{"no start flag", ZYEMU_SENSOR_CMV20000,
                                                     ((10u + 0x0F80u + 8u * 512u) << 16) + (7u << 8)},
                                           Malformed{"8-bit data in the low byte", ZYEMU_SENSOR_CMV20000,
                                                     ((10u + 0x8F80u + 8u * 512u) << 16) + 7u}),
                         [](const ::testing::TestParamInfo<Malformed> &i) { return "case" + std::to_string(i.index); });

TEST_F(Engine, CommandWhileBusyIsLost) {
    open();
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, 3), 0);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 82, 20), ZY_STATUS_OK);
    // Goes past the library, whose access would first wait for the engine to become idle.
    ASSERT_EQ(dal_.SetReg(&dctx_, FPGA_REG_SENSOR_SPI, ((82u + 0x8F80u + 8u * 512u) << 16) + (21u << 8)), ZY_STATUS_OK);
    EXPECT_EQ(protocolErrors(), 1u);
    EXPECT_EQ(sensorReg(82), 20u);
}

TEST_F(Engine, LibraryRefusesWhatTheEngineCouldNotCarry) {
    open();
    // 128 is the first address that no longer fits in seven bits, and 256 the first value too
    // large for an 8-bit register. Both are refused before anything is written.
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 128, 1), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 10, 256), ZY_STATUS_BAD_VALUE);
    EXPECT_TRUE(writesTo(trace(), FPGA_REG_SENSOR_SPI).empty());
}

TEST_F(Engine, DieTemperatureReadsAsACountAtTheClock) {
    open();
    // 144 / 240 = 0.6 degrees per count: 25 C is 41.67 counts, 60 C is 100.
    const std::pair<int32_t, uint32_t> cases[] = {{25000, 42}, {60000, 100}, {-5000, 0}, {300000, 500}};
    for (auto [mc, count] : cases) {
        ASSERT_EQ(zyemu_set_die_temperature(cam_, mc), 0);
        uint16_t lo = 0, hi = 0;
        ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 101, &lo), ZY_STATUS_OK);
        ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 102, &hi), ZY_STATUS_OK);
        // The count is split over two 8-bit registers, the low byte in 101: 500 reads as 1 * 256 +
        // 244. Fractions are rounded, 41.67 to 42, and temperatures below zero read as 0.
        EXPECT_EQ(hi * 256u + lo, count) << mc;
    }
}

}  // namespace
