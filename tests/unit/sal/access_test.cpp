// Register access: FPGA registers, the sensor register engine on register 16,
// sensor control and the link training wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SalFixture.h"

namespace {

// With the fixture's default sensor, register values are 8 bits wide: the tests below write 0xFF
// and expect 256 to be refused.
class SalAccess : public SalTest {};

// Overriding sensor() plugs in the other sensor kind, whose registers take 16-bit values and whose
// command words are laid out differently.
class SalAccess4096 : public SalTest {
protected:
    uint32_t sensor() const override { return ZYEMU_SENSOR_4096; }
};

// Keeps the writes in their order and drops the reads, so a test can compare command words without
// fixing how often register 16 is polled before or after them.
std::vector<zyemu_access> writesOf(const std::vector<zyemu_access> &t) {
    std::vector<zyemu_access> w;
    for (const auto &a : t)
        if (a.is_write) w.push_back(a);
    return w;
}

TEST_F(SalAccess, FpgaRegistersGoThroughTheDriver) {
    // The emulator's own write sets up the register without entering the trace, which is why the
    // list below starts with the driver's read.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_FIRMWARE_VERSION, 0x0203), 0);
    uint32_t v = 0;
    ASSERT_EQ(SAL_GetFPGARegister(&ctx_, FPGA_REG_FIRMWARE_VERSION, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0x0203u);
    ASSERT_EQ(SAL_SetFPGARegister(&ctx_, FPGA_REG_USER_METADATA_SELECTOR, 12), ZY_STATUS_OK);
    EXPECT_EQ(trace(), (std::vector<zyemu_access>{{11, 0x0203, 0}, {44, 12, 1}}));
    // The last two arguments are how many requests to let through and how many to fail after that,
    // so here the very next write is lost.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_WRITE, 0, 1), 0);
    EXPECT_EQ(SAL_SetFPGARegister(&ctx_, 44, 1), ZY_STATUS_DRIVER_REQUEST_FAILED);
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    EXPECT_EQ(SAL_GetFPGARegister(&ctx_, 11, &v), ZY_STATUS_DRIVER_REQUEST_FAILED);
}

// A write command is 0x9F800000 with the register in bits 16 to 22 and the value in bits 8 to 15:
// register 5 with 0xAB gives 0x9F800000 + 0x50000 + 0xAB00 = 0x9F85AB00. A read leaves bit 23
// clear and carries no value, so register 40 (0x28) gives 0x9F280000.
TEST_F(SalAccess, EightBitWritesAndReads) {
    const struct {
        uint32_t reg;
        uint16_t value;
        uint32_t command;
    } cases[] = {{5, 0xAB, 0x9F85AB00}, {0, 0x00, 0x9F800000}, {127, 0xFF, 0x9FFFFF00}, {101, 0x01, 0x9FE50100}};
    for (const auto &c : cases) {
        ASSERT_EQ(SAL_SetSensorRegister(&ctx_, c.reg, c.value), ZY_STATUS_OK);
        // Fetching the trace also empties it, so each pass sees just its own command.
        EXPECT_EQ(writesOf(trace()), (std::vector<zyemu_access>{{16, c.command, 1}})) << c.reg;
        uint32_t held = 0;
        ASSERT_EQ(zyemu_sensor_read(cam_, c.reg, &held), 0);
        if (c.reg != 101) {  // 101 reads the die temperature
            EXPECT_EQ(held, c.value) << c.reg;
        }
    }
    ASSERT_EQ(zyemu_sensor_write(cam_, 40, 0xC3), 0);
    uint16_t v = 0;
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 40, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0xC3);
    EXPECT_EQ(writesOf(trace()), (std::vector<zyemu_access>{{16, 0x9F280000, 1}}));
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    EXPECT_EQ(c.protocol_errors, 0u);
}

// Here the value fills the low 16 bits: register 5 with 0x1234 gives 0xAF851234. The value 256,
// refused for the 8-bit sensor, becomes 0xAF860100. Reads again differ by a clear bit 23.
TEST_F(SalAccess4096, SixteenBitWritesAndReads) {
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 5, 0x1234), ZY_STATUS_OK);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 6, 256), ZY_STATUS_OK);
    EXPECT_EQ(writesOf(trace()), (std::vector<zyemu_access>{{16, 0xAF851234, 1}, {16, 0xAF860100, 1}}));
    uint16_t v = 0;
    ASSERT_EQ(SAL_GetSensorRegister(&ctx_, 5, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(writesOf(trace()), (std::vector<zyemu_access>{{16, 0xAF050000, 1}}));
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    EXPECT_EQ(c.protocol_errors, 0u);
}

// Both limits protect the neighbouring fields of the 8-bit command word. A value of 256 shifted by
// 8 would reach bit 16 and turn register 10 into 11; register 128 would set bit 23 and turn a read
// into a write to register 0.
TEST_F(SalAccess, OutOfRangeArgumentsTouchNothing) {
    uint16_t v = 0;
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 10, 256), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 128, 1), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 128, &v), ZY_STATUS_BAD_VALUE);
    EXPECT_TRUE(trace().empty());
}

TEST_F(SalAccess, UnknownRegisterWidthRefusesSensorAccess) {
    // Zero matches neither command layout, so access must fail before a word is built. The status
    // is the general failure, not the bad value used for arguments.
    ctx_.sensor_register_width = 0;
    uint16_t v = 0;
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 1, 1), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 1, &v), ZY_STATUS_REQUEST_FAILED);
    EXPECT_TRUE(trace().empty());
}

// An access needs both driver entries even when it uses one: a plain FPGA write is refused without
// GetReg, and a read without SetReg.
TEST_F(SalAccess, MissingDriverEntryRefusesEveryAccess) {
    for (int missing = 0; missing < 2; ++missing) {
        // Entries are removed from a copy, which leaves the fixture's own table complete.
        dalhand partial = dal_;
        if (missing == 0)
            partial.SetReg = nullptr;
        else
            partial.GetReg = nullptr;
        ctx_.dalhand = &partial;
        uint32_t v = 0;
        uint16_t s = 0;
        EXPECT_EQ(SAL_SetFPGARegister(&ctx_, 40, 1), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(SAL_GetFPGARegister(&ctx_, 40, &v), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 1, 1), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 1, &s), ZY_STATUS_REQUEST_FAILED);
        EXPECT_TRUE(trace().empty()) << "missing " << missing;
    }
}

TEST_F(SalAccess, StuckSensorEngineEndsTheWait) {
    // The idle wait comes before a command is sent, not after it. The first write therefore still
    // succeeds on a stuck engine, and the next access is the one that times out.
    ASSERT_EQ(zyemu_set_sensor_busy_polls(cam_, ZYEMU_SENSOR_BUSY_STUCK), 0);
    ASSERT_EQ(SAL_SetSensorRegister(&ctx_, 3, 1), ZY_STATUS_OK);  // taken, never finished
    DebugLines log;
    EXPECT_EQ(SAL_SetSensorRegister(&ctx_, 3, 2), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: Error on SAL call (10) - waitSensorSpiIdle(ctx)\n"});
    uint16_t v = 0;
    // Cleared so that the second comparison holds the read's line alone.
    log.clear();
    EXPECT_EQ(SAL_GetSensorRegister(&ctx_, 3, &v), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: Error on SAL call (10) - waitSensorSpiIdle(ctx)\n"});
}

// The word is run + 2 * train + 4 * mode, so run 1, train 1, mode 2 gives 1 + 2 + 8 = 11.
TEST_F(SalAccess, SensorControlWord) {
    const struct {
        uint32_t run, train, mode, word;
    } cases[] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {1, 1, 2, 11}, {0, 0, 0, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(SAL_SetSensorControl(&ctx_, c.run, c.train, c.mode), ZY_STATUS_OK);
        EXPECT_EQ(trace(), (std::vector<zyemu_access>{{17, c.word, 1}}));
    }
    dalhand partial = dal_;
    partial.SetReg = nullptr;
    ctx_.dalhand = &partial;
    // Unlike the register functions, this call reports success when the write entry is missing;
    // the empty trace is the sole sign that nothing was sent.
    EXPECT_EQ(SAL_SetSensorControl(&ctx_, 1, 0, 0), ZY_STATUS_OK);
    EXPECT_TRUE(trace().empty());
}

// Without its start-up values the CMV20000 finishes both phases but locks no
// lane: its lock word keeps only the high bits set, which count for the other kind.
TEST_F(SalAccess, TrainingSuccessTestDependsOnTheSensorKind) {
    const struct {
        uint32_t kind;
        uint32_t mode;
        uint32_t result;
    } cases[] = {{SAL_SENSOR_KIND_CMV20000, 0, 1},
                 {SAL_SENSOR_KIND_4096, 0, 0},
                 {SAL_SENSOR_KIND_CMV20000, 3, 1},
                 {SAL_SENSOR_KIND_4096, 3, 1}};
    for (const auto &c : cases) {
        ctx_.sensor_kind = c.kind;
        // Puts the control word back to zero between cases; the trace is then emptied so that t[0]
        // is the wait's own first write.
        SAL_SetSensorControl(&ctx_, 0, 0, 0);
        trace();
        EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, c.mode), c.result) << c.kind << " mode " << c.mode;
        const auto t = trace();
        // Six is the shortest run: two control writes, one poll of registers 17 and 19, and the
        // closing pair 18 and 19.
        ASSERT_GE(t.size(), 6u);
        // Training starts with run and train both set, then train is dropped while run stays: 15
        // then 13 for mode 3, 3 then 1 for mode 0.
        EXPECT_EQ(t[0], (zyemu_access{17, c.mode * 4 + 3, 1}));
        EXPECT_EQ(t[1], (zyemu_access{17, c.mode * 4 + 1, 1}));
        EXPECT_EQ(t[2].reg, 17u);
        EXPECT_EQ(t[3].reg, 19u);
        EXPECT_EQ(t[t.size() - 2].reg, 18u);
        EXPECT_EQ(t[t.size() - 1].reg, 19u);
    }
}

class SalAccessNoSensor : public SalTest {
protected:
    uint32_t sensor() const override { return ZYEMU_SENSOR_NONE; }
};

TEST_F(SalAccessNoSensor, TrainingGivesUpAfterItsLastPoll) {
    EXPECT_EQ(SAL_WaitSerdesTraining(&ctx_, 0), 1u);
    const auto t = trace();
    // Two control writes, then 1001 polls of two accesses each, 2004 in all. The closing access to
    // register 18 is absent because the wait gives up before it gets there.
    ASSERT_EQ(t.size(), 2u + 2 * 1001);
    for (size_t i = 2; i < t.size(); i += 2) {
        ASSERT_EQ(t[i].reg, 17u);
        ASSERT_EQ(t[i + 1].reg, 19u);
    }
}

}  // namespace
