// The board's register model, trace, identity words and board time.
#include <gtest/gtest.h>

#include <string>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "DebugLines.h"
#include "Machine.h"
#include "Portable.h"
#include "RawDevice.h"
#include "board/Board.h"
#include "board/Flash.h"

namespace {

// A test block: register 62 is write-to-clear storage, register 61 shows the
// board time it was last advanced to.
class Probe : public zyemu::Block {
public:
    // Register 61 names this block as its handler, so its reads arrive in read(). Register 62
    // passes nullptr and starts at 0xF0F0F0F0, leaving its storage and clearing to the board.
    explicit Probe(zyemu::Board &b) {
        b.claim({61, "PROBE_TIME", zyemu::Access::ReadOnly, 0, this});
        b.claim({62, "PROBE_W1C", zyemu::Access::WriteToClear, 0xF0F0F0F0, nullptr});
    }
    const char *name() const override { return "Probe"; }
    // The register number is ignored because register 61 is the one claimed with this block as
    // handler. The cast keeps the low 32 bits of the board time, which wrap after about 71
    // minutes; the board-time tests therefore read advanced_to_ directly.
    uint32_t read(uint32_t) override { return static_cast<uint32_t>(advanced_to_); }
    void advance(uint64_t now_us) override { advanced_to_ = now_us; }
    uint64_t advanced_to_ = 0;
};
// Built before main runs, so boards plugged by the tests get a Probe. The tests that call
// find<Probe>() depend on it.
zyemu::BlockRegistrar probe(1000, [](zyemu::Board &b) { return std::make_unique<Probe>(b); });

using Registers = RawDevice;

// The last two fields are the increases expected over one write followed by one read of the
// register, not running totals.
struct ModelCase {
    uint32_t reg;
    uint32_t write;
    uint32_t read_back;
    uint32_t ignored_writes;
    uint32_t unknown;
};

// Worked example for write-to-clear: register 62 starts at 0xF0F0F0F0, and writing 0x000000F0
// clears those bits, which leaves 0xF0F0F000. Register 50 is unknown yet still returns what was
// written, and its counter rises by 2, once for the write and once for the read.
TEST_F(Registers, AccessKindsBehaveAsTheTableSays) {
    const ModelCase cases[] = {
        {40, 0x12345678, 0x12345678, 0, 0},  // read/write storage
        {6, 0x1000, 0, 0, 0},                // write-only reads as 0
        {11, 0xDEAD, 0x00000102, 1, 0},      // read-only keeps its value
        {62, 0x000000F0, 0xF0F0F000, 0, 0},  // write-to-clear
        {50, 0xABCD, 0xABCD, 0, 2},          // outside the map: counted on write and read
    };
    for (const ModelCase &c : cases) {
        // The counters keep adding up from case to case, so each case compares against its own
        // starting values.
        zyemu_counters before = counters();
        ASSERT_TRUE(writeReg(c.reg, c.write));
        uint32_t v = 0;
        ASSERT_TRUE(readReg(c.reg, &v));
        EXPECT_EQ(v, c.read_back) << "register " << c.reg;
        zyemu_counters after = counters();
        EXPECT_EQ(after.ignored_writes - before.ignored_writes, c.ignored_writes) << "register " << c.reg;
        EXPECT_EQ(after.unknown_registers - before.unknown_registers, c.unknown) << "register " << c.reg;
    }
    uint32_t stored = 0;
    ASSERT_EQ(zyemu_fpga_read(cam_, 6, &stored), 0);
    EXPECT_EQ(stored, 0x1000u);  // the back door sees what was written
}

TEST_F(Registers, TraceKeepsOrderAndLeavesTheBackDoorOut) {
    struct Step {
        uint32_t reg;
        uint32_t value;
        bool is_write;
    };
    // For a read step the value is what the read must return: register 40 gives back the 1 written
    // first, and register 9 gives the user ID "CAM0" with 'C' (0x43) in the lowest byte.
    const Step steps[] = {{40, 1, true}, {23, 0x30, true}, {40, 1, false}, {9, 0x304D4143, false}, {15, 0x155, true}};
    for (const Step &s : steps) {
        uint32_t v = 0;
        ASSERT_TRUE(s.is_write ? writeReg(s.reg, s.value) : readReg(s.reg, &v));
        // Each step also makes two back door accesses to register 24. If those were traced, the
        // list would hold 15 entries instead of 5.
        ASSERT_EQ(zyemu_fpga_write(cam_, 24, 5), 0);
        ASSERT_EQ(zyemu_fpga_read(cam_, 24, &v), 0);
    }
    auto t = trace();
    // An exact count, so it also requires that the fixture's set-up left nothing in the trace.
    ASSERT_EQ(t.size(), std::size(steps));
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].reg, steps[i].reg) << i;
        EXPECT_EQ(t[i].value, steps[i].value) << i;
        EXPECT_EQ(t[i].is_write, steps[i].is_write ? 1u : 0u) << i;
    }
    EXPECT_TRUE(trace().empty());  // taken since the last call
}

// A refused access names its register, its value and the refusing block's words,
// in the list of refusals and on the debugger output channel.
TEST_F(Registers, RefusedAccessesSayWhy) {
    struct Case {
        uint32_t reg;
        uint32_t value;
        const char *words;
        const char *line;
    };
    // The expected lines show the value as eight hex digits: 1 << 18 is 0x00040000 and 20 is
    // 0x00000014.
    const Case cases[] = {
        {29, 1u << 18, "readout range malformed", "write of 0x00040000 at register 29 (READOUT_WINDOW)"},
        {7, 20, "start before the arm word", "write of 0x00000014 at register 7 (ACQ_CONTROL)"},
        {11, 5, "read-only register", "write of 0x00000005 at register 11 (FIRMWARE_VERSION)"},
    };
    for (const Case &c : cases) {
        // A new capture for each case, so the single board line found below belongs to this write.
        DebugLines debug;
        zyemu_counters before = counters();
        // The write itself succeeds even though the board refuses it. The refusal shows in the
        // counters, the list and the debug line, not in the result of the access.
        ASSERT_TRUE(writeReg(c.reg, c.value));
        zyemu_refusal got[4];
        uint32_t n = 0;
        ASSERT_EQ(zyemu_refusals(cam_, got, 4, &n), 0);
        // One in each round, so a call to zyemu_refusals also takes the entries it hands out off
        // the list; otherwise the second case would find two.
        ASSERT_EQ(n, 1u) << c.reg;
        EXPECT_EQ(got[0].reg, c.reg);
        EXPECT_EQ(got[0].value, c.value);
        EXPECT_EQ(got[0].is_write, 1u);
        EXPECT_NE(std::string(got[0].words).find(c.words), std::string::npos) << got[0].words;
        const auto lines = debug.boardLines();
        ASSERT_EQ(lines.size(), 1u) << c.reg;
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.words), std::string::npos) << lines[0];
        EXPECT_TRUE(debug.lines().empty());  // the library's own lines stay apart
        // A refused write counts either as a protocol error or as an ignored write, but not as
        // both: the sum of the two increases must be 1. The write to read-only register 11 is of
        // the ignored kind, as the access table test shows.
        const uint32_t errors = counters().protocol_errors - before.protocol_errors;
        EXPECT_EQ(errors + counters().ignored_writes - before.ignored_writes, 1u) << c.reg;
    }
    // Accepted accesses leave no refusal behind.
    ASSERT_TRUE(writeReg(40, 7));
    // Starts at 9 so that the 0 checked below has to come from the call.
    uint32_t n = 9;
    ASSERT_EQ(zyemu_refusals(cam_, nullptr, 0, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(Registers, TraceHandsOutInPiecesAndKeepsTheNewestWhenFull) {
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(writeReg(40, i));
    zyemu_access part[2];
    uint32_t n = 0;
    // Five writes are waiting and there is room for two: this call takes values 0 and 1, and the
    // next one continues with 2, 3 and 4.
    ASSERT_EQ(zyemu_trace(cam_, part, 2, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(part[1].value, 1u);
    auto rest = trace();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].value, 2u);

    zyemu_access one{};
    ASSERT_EQ(zyemu_trace(cam_, &one, 0xFFFFFFFFu, &n), 0);  // a huge max is fine: the trace is bounded
    EXPECT_EQ(n, 0u);

    // Ten more than the trace can hold: values 0 to 9 are dropped, so the oldest entry left is 10
    // and the newest is total - 1, still in the order they were made.
    const uint32_t total = zyemu::kTraceDepth + 10;
    for (uint32_t i = 0; i < total; ++i) ASSERT_TRUE(writeReg(40, i));
    auto full = trace();
    ASSERT_EQ(full.size(), zyemu::kTraceDepth);
    EXPECT_EQ(full.front().value, 10u);
    EXPECT_EQ(full.back().value, total - 1);
}

// Both registers hold the flash word with its four bytes reversed. Serial 0x00001A28 becomes
// 0x281A0000, and "CAM0", the word 0x43414D30, becomes 0x304D4143. The library has to reverse them
// again to get the configured values.
struct IdentityCase {
    uint32_t serial;
    const char *user;
    uint32_t reg9;
    uint32_t reg10;
};

TEST(Identity, FlashWordsBecomeRegistersThatTheLibraryReversesBack) {
    const IdentityCase cases[] = {
        {0x00001A28, "CAM0", 0x304D4143, 0x281A0000},
        {0x00101A26, "CAM1", 0x314D4143, 0x261A1000},
        {0x12345678, "WXYZ", 0x5A595857, 0x78563412},
        {0, "\0\0\0\0", 0, 0},
    };
    for (const IdentityCase &c : cases) {
        // Starts each case with an empty machine, so one camera is plugged at a time.
        ASSERT_EQ(zyemu_reset(), 0);
        int id = plugCamera(c.serial, c.user);
        uint8_t word[4];
        ASSERT_EQ(zyemu_flash_read(id, zyemu::kFlashSerialNumberAddr, word, 4), 0);
        EXPECT_EQ(word[0], c.serial & 0xFF);  // least significant byte first
        uint32_t r9 = 0, r10 = 0;
        ASSERT_EQ(zyemu_fpga_read(id, 9, &r9), 0);
        ASSERT_EQ(zyemu_fpga_read(id, 10, &r10), 0);
        EXPECT_EQ(r9, c.reg9);
        EXPECT_EQ(r10, c.reg10);

        HANDLE f = openDevice(id);
        ASSERT_TRUE(plat::isValid(f));
        dalctx ctx{f, nullptr};
        uint32_t sn = 0, user = 0;
        // This reads through the opened device, the way an application would, whereas the register
        // checks above used the back door.
        ASSERT_EQ(GetDeviceIdentity_PCIe_PLDA(&ctx, &sn, &user), 0u);
        EXPECT_EQ(sn, c.serial);
        EXPECT_EQ(user, fourCC(c.user));
        plat::closeHandle(f);
    }
    zyemu_reset();
}

TEST(Identity, RegistersFollowTheFlashOnlyAtPowerOn) {
    ASSERT_EQ(zyemu_reset(), 0);
    std::string dir = port::makeTempDir("zyemu_identity_");
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/cam.flash";
    // The configuration holds a bare pointer into file, so the string must stay alive and
    // unchanged until the second zyemu_add_camera.
    zyemu_camera cfg{0x1A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, file.c_str()};
    int id = -1;
    ASSERT_EQ(zyemu_add_camera(&cfg, &id), 0);
    const uint8_t user[4] = {'7', 'M', 'A', 'C'};  // the word "CAM7", least significant byte first
    // Turning '0' (0x30) into '7' (0x37) sets bits that are 0, which a plain page program cannot
    // do; the back door write is not bound by that rule.
    ASSERT_EQ(zyemu_flash_write(id, zyemu::kFlashUserIdAddr, user, 4), 0);
    uint32_t r9 = 0;
    ASSERT_EQ(zyemu_fpga_read(id, 9, &r9), 0);
    EXPECT_EQ(r9, 0x304D4143u);  // still CAM0 until the board starts again
    // Removing the camera and adding it again is the power cycle. The configuration still says
    // CAM0, so CAM7 can come from the file alone.
    ASSERT_EQ(zyemu_remove_camera(id), 0);
    ASSERT_EQ(zyemu_add_camera(&cfg, &id), 0);
    ASSERT_EQ(zyemu_fpga_read(id, 9, &r9), 0);
    EXPECT_EQ(r9, 0x374D4143u);  // the flash wins over the configured user ID
    // The camera goes before its flash file is deleted.
    zyemu_reset();
    std::remove(file.c_str());
    port::removeDir(dir);
}

TEST_F(Registers, SerialPortWithoutLensAnswersZero) {
    HANDLE f = file_;
    dalctx ctx{f, nullptr};
    // Not zero to begin with, so the 0 expected below must have been written by the transfer.
    uint16_t answer = 0x1234;
    ASSERT_EQ(SerialTransfer_PCIe_PLDA(&ctx, 0x41, &answer, 1, 1, 1, 1, 4166), 0u);
    EXPECT_EQ(answer, 0u);
    auto t = trace();
    ASSERT_EQ(t.size(), 4u);  // the start, one busy read, the idle read, the answer read
    // The start word contains the byte sent, 0x41, in its low eight bits and the argument 4166
    // shifted up by 13: 4166 << 13 is 0x208C000, and the remaining 0x1F41 includes bit 0x100,
    // which the next read still shows while the port is busy.
    EXPECT_EQ(t[0].value, 0x208DF41u);
    EXPECT_EQ(t[1].value & 0x100, 0x100u);
    EXPECT_EQ(t[2].value, 0u);
    EXPECT_EQ(t[3].value, 0u);
}

TEST(BoardTime, StepModeMovesOnlyWhenAdvanced) {
    ASSERT_EQ(zyemu_reset(), 0);
    int id = plugCamera(0x1A28, "CAM0");
    // Advancing by hand is refused until step mode is on.
    EXPECT_EQ(zyemu_advance_us(10), ZYEMU_ERR_STATE);  // real time
    ASSERT_EQ(zyemu_set_step_mode(1), 0);
    auto cam = zyemu::Machine::instance().camera(id);
    ASSERT_TRUE(cam);
    uint64_t t0;
    {
        // The board's time and blocks are read under its lock. The inner scope releases the lock
        // again before the sleep and before zyemu_advance_us, which has to move this same board.
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        t0 = cam->board().nowUs();
    }
    // Five real milliseconds would move a real-time board by about 5000 us; in step mode the time
    // must stay exactly the same.
    plat::sleepMs(5);
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        EXPECT_EQ(cam->board().nowUs(), t0);
    }
    ASSERT_EQ(zyemu_advance_us(2500), 0);
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        EXPECT_EQ(cam->board().nowUs(), t0 + 2500);
        auto *p = cam->board().find<Probe>();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->advanced_to_, t0 + 2500);  // blocks were told
    }
    // Step mode is set without naming a camera, so it is turned off again for the tests that
    // follow.
    ASSERT_EQ(zyemu_set_step_mode(0), 0);
    zyemu_reset();
}

TEST(BoardTime, RealTimeReachesTheBlocksWithoutAccesses) {
    ASSERT_EQ(zyemu_reset(), 0);
    int id = plugCamera(0x1A28, "CAM0");
    auto cam = zyemu::Machine::instance().camera(id);
    ASSERT_TRUE(cam);
    uint64_t first;
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        first = cam->board().find<Probe>()->advanced_to_;
    }
    // Bounded (2 s): the camera's board thread advances the blocks with no access made.
    bool moved = false;
    for (int i = 0; i < 2000 && !moved; ++i) {
        // Sleeps before taking the lock, so the board thread has a chance to advance the blocks in
        // each round. The check then reads the field directly, since a register access could
        // itself bring the block up to date.
        plat::sleepMs(1);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        moved = cam->board().find<Probe>()->advanced_to_ > first;
    }
    EXPECT_TRUE(moved);
    zyemu_reset();
}

TEST(DebugListener, ReceivesLinesUntilResetDetachesIt) {
    ASSERT_EQ(zyemu_reset(), 0);
    std::vector<std::string> lines;
    // A lambda without captures converts to the plain function pointer the listener needs; the
    // vector travels through the context pointer.
    auto fn = [](void *ctx, const char *line) { static_cast<std::vector<std::string> *>(ctx)->push_back(line); };
    ASSERT_EQ(zyemu_set_debug_listener(fn, &lines), 0);
    plat::outputDebugString("first\n");
    // The listener holds the address of the local vector, so a listener still attached after the
    // test would write into a dead object.
    ASSERT_EQ(zyemu_reset(), 0);
    plat::outputDebugString("second\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "first\n");
}

}  // namespace
