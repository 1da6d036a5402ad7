// The lens serial port with a device attached.
#include <gtest/gtest.h>

#include "DAL/DAL_PCIe.h"
#include "Machine.h"
#include "RawDevice.h"
#include "board/SerialPort.h"

namespace {

// Exercises the emulated serial port from both ends. The tests start transfers through the library
// call or by writing register 15 directly, while a recording lens on the port notes the word,
// flags and timing it is handed and returns a preset answer. The fixture attaches the lens under
// the board lock once the camera exists. It detaches the lens before the base tear-down, so the
// port keeps no pointer to it after the fixture is gone.
class EchoLens : public zyemu::LensDevice {
public:
    uint16_t transfer(uint16_t word, uint32_t flags, uint32_t timing) override {
        words.push_back(word);
        last_flags = flags;
        last_timing = timing;
        return next_answer;
    }
    std::vector<uint16_t> words;
    uint32_t last_flags = 0;
    uint32_t last_timing = 0;
    uint16_t next_answer = 0x00AA;
};

class SerialPortTest : public RawDevice {
protected:
    void SetUp() override {
        RawDevice::SetUp();
        camera_ = zyemu::Machine::instance().camera(cam_);
        ASSERT_TRUE(camera_);
        std::lock_guard<zyemu::BoardLock> g(camera_->board().lock());
        port_ = camera_->board().find<zyemu::SerialPort>();
        ASSERT_NE(port_, nullptr);
        port_->attach(&lens_);
    }
    void TearDown() override {
        {
            std::lock_guard<zyemu::BoardLock> g(camera_->board().lock());
            port_->attach(nullptr);
        }
        RawDevice::TearDown();
    }
    std::shared_ptr<zyemu::Camera> camera_;
    zyemu::SerialPort *port_ = nullptr;
    EchoLens lens_;
};

struct Exchange {
    uint16_t data;
    int8_t flag0;
    uint16_t answer;
    uint16_t expected;  // what the library reads back
    uint32_t flags;
};

TEST_F(SerialPortTest, LensSeesDataFlagsAndTimingAndItsAnswerComesBack) {
    const Exchange cases[] = {
        {0x0A, 1, 0x00AA, 0x00AA, 0xF},
        {0x00, 0, 0x0091, 0x0091, 0xE},
        {0x13, 1, 0xFFFF, 0xFEFF, 0xF},  // bit 8 is the busy bit: it reads 0 in an answer
    };
    dalctx ctx{file_, nullptr};
    for (const Exchange &c : cases) {
        lens_.next_answer = c.answer;
        uint16_t got = 0;
        // The three arguments of 1 after flag0 account for 0xE and flag0 for bit 0, so a flag0 of
        // 1 reaches the lens as 0xF and 0 as 0xE.
        ASSERT_EQ(SerialTransfer_PCIe_PLDA(&ctx, c.data, &got, c.flag0, 1, 1, 1, 4166), 0u);
        EXPECT_EQ(got, c.expected);
        ASSERT_FALSE(lens_.words.empty());
        EXPECT_EQ(lens_.words.back(), c.data);
        EXPECT_EQ(lens_.last_flags, c.flags);
        EXPECT_EQ(lens_.last_timing, 4166u);
    }
    EXPECT_EQ(lens_.words.size(), std::size(cases));
}

TEST_F(SerialPortTest, WriteWithoutStartBitSendsNothing) {
    // 0x41 leaves bit 8 clear; the same value with the bit set, 0x141, does start a transfer in
    // the busy test.
    ASSERT_TRUE(writeReg(15, 0x41));
    EXPECT_TRUE(lens_.words.empty());
    // Starts with bit 8 set, so a read that leaves v untouched fails the check below.
    uint32_t v = 0xFFFF;
    ASSERT_TRUE(readReg(15, &v));
    EXPECT_EQ(v & 0x100, 0u);
}

TEST_F(SerialPortTest, BusyLastsTheConfiguredReads) {
    {
        std::lock_guard<zyemu::BoardLock> g(camera_->board().lock());
        port_->setBusyReads(3);
    }
    ASSERT_TRUE(writeReg(15, 0x141));
    std::string seen;
    // Busy is counted in reads of the register, not in time: with a setting of 3, the first three
    // of five reads show bit 8.
    for (int i = 0; i < 5; ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(readReg(15, &v));
        seen += (v & 0x100) ? 'b' : '.';
    }
    EXPECT_EQ(seen, "bbb..");
}

}  // namespace
