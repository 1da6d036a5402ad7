// Board entries: identity, versions, temperatures, time, DMA status, metadata,
// acquisition start, queue push and the two-wire engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SalFixture.h"

namespace {

// These name the third field of a zyemu_access in the expected lists: {20, 1, W} is a write of 1
// to register 20, {20, 1, R} a read that returned 1.
constexpr uint32_t R = 0, W = 1;
// Placed as an expected value, this accepts whatever the request carried, so a genuine all-ones
// value cannot be demanded through it.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// The whole request sequence has to match in length and order, so one additional poll or write in
// the code under test fails the caller. The size check comes first because the loop indexes got by
// the length of want. An ASSERT in here returns from this helper only, and the calling test goes
// on.
void expectRequests(const std::vector<zyemu_access> &got, const std::vector<zyemu_access> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        zyemu_access g = got[i];
        // The wildcard overwrites the value in the copy, so the whole-struct comparison below
        // still checks register and direction.
        if (want[i].value == kAny) g.value = kAny;
        EXPECT_EQ(g, want[i]) << "request " << i;
    }
}

class SalBoard : public SalTest {};

using TextEntry = uint32_t (*)(salctx *, char *, uint32_t *);

TEST_F(SalBoard, FixedTextsAreCopiedBounded) {
    const struct {
        TextEntry entry;
        const char *text;
    } cases[] = {{sal_.GetDeviceType, "Camera"}, {sal_.GetDeviceModelName, "WK200"}, {sal_.GetDeviceFamilyName, "WK"}};
    for (const auto &c : cases) {
        char buf[16];
        // The fill makes untouched bytes visible: after the call an 'x' means the entry did not
        // write there.
        std::memset(buf, 'x', sizeof buf);
        // The size is smaller than the array, which leaves buf[12] as a guard byte just past the
        // end the entry was told about.
        uint32_t size = 12;
        ASSERT_EQ(c.entry(&ctx_, buf, &size), ZY_STATUS_OK);
        EXPECT_STREQ(buf, c.text);
        // The rest of the stated size has to be zeroed, not just one terminator: "Camera" fills
        // bytes 0 to 5 and bytes 6 to 11 must be zero.
        for (size_t i = std::strlen(c.text); i < 12; ++i) EXPECT_EQ(buf[i], '\0') << c.text << " byte " << i;
        EXPECT_EQ(buf[12], 'x');
        // A buffer the text fills is not terminated.
        std::memset(buf, 'x', sizeof buf);
        size = 2;
        ASSERT_EQ(c.entry(&ctx_, buf, &size), ZY_STATUS_OK);
        // With size 2 "Camera" gives "Ca" followed by the untouched 'x'. The string is built with
        // an explicit length because the buffer holds no terminator to stop at.
        EXPECT_EQ(std::string(buf, 3), std::string(c.text, 2) + "x");
    }
}

// The size argument works in both directions for the family name: 64 comes back as 2, the length
// of "WK", and 1 stays 1 because only one byte was copied. GetDeviceType has no such report and
// leaves the caller's 64 alone.
TEST_F(SalBoard, FamilyNameReportsItsLength) {
    char buf[64];
    uint32_t size = sizeof buf;
    ASSERT_EQ(sal_.GetDeviceFamilyName(&ctx_, buf, &size), ZY_STATUS_OK);
    EXPECT_EQ(size, 2u);
    uint32_t small = 1;
    ASSERT_EQ(sal_.GetDeviceFamilyName(&ctx_, buf, &small), ZY_STATUS_OK);
    EXPECT_EQ(small, 1u);
    uint32_t type = sizeof buf;
    ASSERT_EQ(sal_.GetDeviceType(&ctx_, buf, &type), ZY_STATUS_OK);
    EXPECT_EQ(type, uint32_t(sizeof buf));
}

// The low 16 bits print as two lower-case hex bytes, so 0x00FFAB0C gives "ab.0c" and bits 16 to 23
// do not show. Bit 31 adds "_cust-hqd" to the device version only, and bit 27 adds "_Golden" to
// the firmware version only. The rows that set the other entry's bit prove that it is ignored.
TEST_F(SalBoard, VersionTextsAndTheirSuffixes) {
    const struct {
        bool firmware;
        uint32_t word;
        const char *text;
    } cases[] = {
        {false, 0x80000105, "01.05_cust-hqd"}, {false, 0x00000105, "01.05"},       {false, 0x08000105, "01.05"},
        {false, 0x00FFAB0C, "ab.0c"},          {true, 0x08000203, "02.03_Golden"}, {true, 0x80000203, "02.03"},
        {true, 0x00001A0F, "1a.0f"},
    };
    for (const auto &c : cases) {
        // The two versions have different homes: the firmware word is an FPGA register, the device
        // version a word in flash.
        if (c.firmware)
            ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_FIRMWARE_VERSION, c.word), 0);
        else
            flashWord(FLASH_MEM_DEVICE_VERSION, c.word);
        char buf[20];
        uint32_t size = sizeof buf;
        const TextEntry entry = c.firmware ? sal_.GetDeviceFirmwareVersion : sal_.GetDeviceVersion;
        ASSERT_EQ(entry(&ctx_, buf, &size), ZY_STATUS_OK);
        EXPECT_STREQ(buf, c.text) << std::hex << c.word;
    }
}

// The limit applies to the stated size and not to the text: 19 bytes would hold the longest text
// expected above, yet they are refused, and 20 are accepted.
TEST_F(SalBoard, VersionBufferMustHoldTwentyBytes) {
    const struct {
        TextEntry entry;
        const char *message;
    } cases[] = {{sal_.GetDeviceVersion, "zyApi: SAL_WK_GetDeviceVersion buffer too short\n"},
                 {sal_.GetDeviceFirmwareVersion, "zyApi: SAL_WK_GetDeviceFirmwareVersion buffer too short\n"}};
    for (const auto &c : cases) {
        char buf[20];
        uint32_t size = 19;
        // A new capture for each case lets the exact comparison below expect a single line.
        DebugLines log;
        EXPECT_EQ(c.entry(&ctx_, buf, &size), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
        size = 20;
        EXPECT_EQ(c.entry(&ctx_, buf, &size), ZY_STATUS_OK);
    }
}

// Each row supplies one more valid argument than the row before, so the name in the message shows
// which check came first: ctx, then val, then size.
TEST_F(SalBoard, VersionArgumentChecksInOrder) {
    char buf[20];
    const struct {
        salctx *ctx;
        char *buf;
        uint32_t *size;
        const char *name;
    } cases[] = {{nullptr, nullptr, nullptr, "ctx"}, {&ctx_, nullptr, nullptr, "val"}, {&ctx_, buf, nullptr, "size"}};
    for (const auto &c : cases) {
        DebugLines log;
        EXPECT_EQ(sal_.GetDeviceVersion(c.ctx, c.buf, c.size), ZY_STATUS_BAD_ARGUMENT);
        ASSERT_EQ(log.lines().size(), 1u);
        // An rfind limited to position 0 is a starts-with test. It pins the argument name and the
        // module and leaves the rest of the message free.
        EXPECT_EQ(
            log.lines()[0].rfind(std::string("zyApi: Fatal error: value (") + c.name + ") is zero in:SAL\\SAL_WK:", 0),
            0u)
            << log.lines()[0];
    }
}

TEST_F(SalBoard, IdentityWordsLiveInFlash) {
    using Set = uint32_t (*)(salctx *, uint32_t);
    using Get = uint32_t (*)(salctx *, uint32_t *);
    const struct {
        Set set;
        Get get;
        uint32_t address;
    } cases[] = {{sal_.SetDeviceUserID, sal_.GetDeviceUserID, FLASH_MEM_USER_ID},
                 {sal_.SetDeviceSerialNumber, sal_.GetDeviceSerialNumber, FLASH_MEM_SERIAL_NUMBER}};
    for (const auto &c : cases) {
        // This marker in the neighbouring word lets the erase be seen: programming one word alone
        // would leave it at 0x12121212.
        flashWord(c.address + 4, 0x12121212);
        ASSERT_EQ(c.set(&ctx_, 0x0BADCAFE), ZY_STATUS_OK);
        // flashWord looks at the emulated chip directly, so a setter and getter that shared the
        // same mistake could not hide it.
        EXPECT_EQ(flashWord(c.address), 0x0BADCAFEu);
        EXPECT_EQ(flashWord(c.address + 4), 0xFFFFFFFFu);  // the sector was erased first
        uint32_t v = 0;
        ASSERT_EQ(c.get(&ctx_, &v), ZY_STATUS_OK);
        EXPECT_EQ(v, 0x0BADCAFEu);
    }
    // The version word takes the same way through flash but comes back only as text: 0x80000307
    // gives "03.07" and, from bit 31, the suffix.
    ASSERT_EQ(sal_.SetDeviceVersion(&ctx_, 0x80000307), ZY_STATUS_OK);
    char buf[20];
    uint32_t size = sizeof buf;
    ASSERT_EQ(sal_.GetDeviceVersion(&ctx_, buf, &size), ZY_STATUS_OK);
    EXPECT_STREQ(buf, "03.07_cust-hqd");
}

TEST_F(SalBoard, IdentityWriteThatFailsIsReported) {
    // The last two numbers are how many operations pass first and how many then fail, so here the
    // very first program operation fails.
    ASSERT_EQ(zyemu_flash_fail(cam_, ZYEMU_FLASH_PROGRAM, 0, 1), 0);
    DebugLines log;
    EXPECT_EQ(sal_.SetDeviceSerialNumber(&ctx_, 5), ZY_STATUS_TIMEOUT);
    EXPECT_NE(flashWord(FLASH_MEM_SERIAL_NUMBER), 5u);
}

// The entry writes 1 to register 20 before reading, then takes the low half from register 20 and
// the high half from 21. Reading ahead of the write would not give the latched value.
TEST_F(SalBoard, DeviceIdIsLatchedThenRead) {
    ASSERT_EQ(zyemu_board_set_device_id(cam_, 0x1122334455667788ull), 0);
    uint64_t id = 0;
    ASSERT_EQ(sal_.GetDeviceID(&ctx_, &id), ZY_STATUS_OK);
    EXPECT_EQ(id, 0x1122334455667788ull);
    expectRequests(trace(), {{20, 1, W}, {20, 0x55667788, R}, {21, 0x11223344, R}});
}

TEST_F(SalBoard, TemperatureSelectorAndOffset) {
    // The starting value is neither of the valid selectors, so the 0 expected below has to come
    // from the call.
    uint32_t sel = 9;
    ASSERT_EQ(sal_.GetDeviceTemperatureSelector(&ctx_, &sel), ZY_STATUS_OK);
    EXPECT_EQ(sel, 0u);
    EXPECT_EQ(sal_.SetDeviceTemperatureSelector(&ctx_, 1), ZY_STATUS_OK);
    // A refused selector must leave the earlier choice in place, which the next read confirms by
    // still finding 1.
    EXPECT_EQ(sal_.SetDeviceTemperatureSelector(&ctx_, 2), ZY_STATUS_UNSUPPORTED);
    ASSERT_EQ(sal_.GetDeviceTemperatureSelector(&ctx_, &sel), ZY_STATUS_OK);
    EXPECT_EQ(sel, 1u);

    const float offset = 2.5f;
    uint32_t bits = 0, back = 0;
    // The entries carry the float as its raw 32 bits, so memcpy moves the pattern without
    // converting it. 2.5f travels as 0x40200000, where a cast would have sent 2.
    std::memcpy(&bits, &offset, sizeof bits);
    ASSERT_EQ(sal_.SetDeviceTemperatureOffset(&ctx_, &bits), ZY_STATUS_OK);
    ASSERT_EQ(sal_.GetDeviceTemperatureOffset(&ctx_, &back), ZY_STATUS_OK);
    EXPECT_EQ(back, bits);
    EXPECT_EQ(sal_.SetDeviceTemperatureOffset(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetDeviceTemperatureOffset(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetDeviceTemperatureSelector(nullptr, &sel), ZY_STATUS_BAD_ARGUMENT);
}

// Only the low 12 bits count, in steps of 1/16 degree: 0x190 is 400, and 400 / 16 = 25. 0xF190
// gives the same because the top four bits are dropped. 0xFFF gives 255.9375 and not a negative
// number, so the field is unsigned. Sixteenths are exact in a float, which makes plain equality
// sound here.
TEST_F(SalBoard, BoardTemperatureInSixteenths) {
    const struct {
        uint32_t raw;
        float celsius;
    } cases[] = {{0x0190, 25.0f}, {0xF190, 25.0f}, {0x0FFF, 255.9375f}, {0x0000, 0.0f}, {0x0001, 0.0625f}};
    ASSERT_EQ(sal_.SetDeviceTemperatureSelector(&ctx_, 1), ZY_STATUS_OK);
    for (const auto &c : cases) {
        ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_BOARD_TEMPERATURE, c.raw), 0);
        // No row expects -1, so even the row for 0.0 shows that the entry wrote its result.
        float t = -1;
        ASSERT_EQ(sal_.GetDeviceTemperature(&ctx_, &t), ZY_STATUS_OK);
        EXPECT_EQ(t, c.celsius) << std::hex << c.raw;
    }
}

TEST_F(SalBoard, UnknownSelectorIsRefused) {
    // The selector goes straight into the context because the setter turns down values outside its
    // range. The getter has to do its own check.
    ctx_.temperature_selector = 3;
    DebugLines log;
    float t = 0;
    EXPECT_EQ(sal_.GetDeviceTemperature(&ctx_, &t), ZY_STATUS_UNSUPPORTED);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: SAL_WK_GetDeviceTemperature - invalid sensor selector\n"});
}

TEST_F(SalBoard, TimestampFollowsBoardTimeAcrossTheWordBoundary) {
    // In step mode board time moves only through zyemu_advance_us, so the difference below can be
    // compared exactly.
    ASSERT_EQ(zyemu_set_step_mode(1), 0);
    uint64_t t0 = 0, t1 = 0, board = 0;
    ASSERT_EQ(sal_.GetDeviceTimestamp(&ctx_, &t0), ZY_STATUS_OK);
    // The step exceeds 2^32 microseconds (4294967296), so the low word wraps and the high word has
    // to change. A timestamp built from the low word alone would come out short.
    ASSERT_EQ(zyemu_advance_us(5000000000ull), 0);
    ASSERT_EQ(sal_.GetDeviceTimestamp(&ctx_, &t1), ZY_STATUS_OK);
    EXPECT_EQ(t1 - t0, 5000000000ull);
    ASSERT_EQ(zyemu_board_get_timestamp(cam_, &board), 0);
    EXPECT_EQ(board, t1);
    const auto t = trace();
    // Each timestamp costs two reads, so entries 2 and 3 belong to the second call: register 34 is
    // the low word and 35 the high word.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].reg, 34u);
    EXPECT_EQ(t[3].reg, 35u);
    EXPECT_EQ((uint64_t(t[3].value) << 32) | t[2].value, t1);
}

TEST_F(SalBoard, DmaErrorBitRefusesThePendingCount) {
    // Bit 17 is set alone, so the refusal can only come from that bit.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_DMA_STATUS, 1u << 17), 0);
    uint32_t n = 77;
    EXPECT_EQ(sal_.GetDmaPendingCount(&ctx_, &n), ZY_STATUS_UNSUPPORTED);
}

TEST_F(SalBoard, MetadataEntries) {
    // Entries run from 0 to 1023. The first index past the end is refused before any request goes
    // out, as the empty trace shows.
    EXPECT_EQ(sal_.SetUserMetadataSelector(&ctx_, 1024), ZY_STATUS_BAD_VALUE);
    EXPECT_TRUE(trace().empty());
    const uint32_t entries[] = {0, 7, 1023};
    for (uint32_t e : entries) {
        ASSERT_EQ(sal_.SetUserMetadataSelector(&ctx_, e), ZY_STATUS_OK);
        // The value goes to whichever entry was selected last, so the selector write has to come
        // first for each one.
        ASSERT_EQ(sal_.SetUserMetadataValue(&ctx_, 0xABC00000 + e), ZY_STATUS_OK);
    }
    // Reading back only after all the writes also catches a value that landed in another entry.
    for (uint32_t e : entries) {
        uint32_t v = 0;
        ASSERT_EQ(zyemu_board_get_metadata(cam_, e, &v), 0);
        EXPECT_EQ(v, 0xABC00000 + e);
    }
    expectRequests(
        trace(),
        {{44, 0, W}, {45, 0xABC00000, W}, {44, 7, W}, {45, 0xABC00007, W}, {44, 1023, W}, {45, 0xABC003FF, W}});
}

TEST_F(SalBoard, StartAcquisitionSequence) {
    // The preset mode shows what the start sequence keeps: register 25 is read as 8, then written
    // as 8 and as 11, which is 8 with the two low bits added. A plain write of 3 would lose the
    // mode.
    ASSERT_EQ(zyemu_fpga_write(cam_, FPGA_REG_EXPOSURE_MODE, 0x8), 0);
    ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    auto t = trace();
    // The sensor register write (93 := 0) first, then the board registers.
    ASSERT_GE(t.size(), 2u);
    // The expected entry borrows the actual value, so only the register and the direction of this
    // read are checked.
    EXPECT_EQ(t[0], (zyemu_access{16, t[0].value, R}));
    EXPECT_EQ(t[1], (zyemu_access{16, 0x9FDD0000, W}));
    // The first two requests are dropped so that the remainder lines up with the expected list
    // from its first entry.
    t.erase(t.begin(), t.begin() + 2);
    expectRequests(t, {{30, 511, W}, {25, kAny, R}, {25, 8, W}, {25, 11, W}, {7, 20, W}});
}

TEST_F(SalBoard, FlushAndQueueWords) {
    // The descriptor's bus address goes to registers 4 and 5 and the size to 6 before register 8
    // gets the word with index and count, so the board has the full description by then.
    // FlushQueue uses register 8 too, with a single word.
    DAL_PCIe_Buffer record{};
    record.desc_bus_lo = 0x12345000;
    record.desc_bus_hi = 0x1;
    record.size = 0x20000;
    record.index = 254;
    record.queue_count = 1;
    record.queue_flag1 = 1;
    record.queue_flag2 = 0;
    ASSERT_EQ(sal_.QueueBuffer(&ctx_, &record), ZY_STATUS_OK);
    ASSERT_EQ(sal_.FlushQueue(&ctx_, 3), ZY_STATUS_OK);
    // (254 + 65536) << 14 = 0x403F8000, plus bit 26 and the count.
    expectRequests(trace(), {{4, 0x12345000, W}, {5, 1, W}, {6, 0x20000, W}, {8, 0x443F8001, W}, {8, 0x20000000, W}});
}

TEST_F(SalBoard, QueueStopsAtTheFirstLostWrite) {
    DAL_PCIe_Buffer record{};
    record.index = 3;
    // One write passes and the next is lost: register 4 is reached, 5 fails, and 6 and 8 must not
    // follow. Carrying on would queue a buffer whose address is only half written.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_WRITE, 1, 1), 0);
    EXPECT_EQ(sal_.QueueBuffer(&ctx_, &record), ZY_STATUS_DRIVER_REQUEST_FAILED);
    expectRequests(trace(), {{4, 0, W}});
}

TEST_F(SalBoard, MissingReadEntryGivesDefinedValues) {
    // The entry is removed from a copy, which leaves the fixture's own table whole.
    dalhand partial = dal_;
    partial.GetReg = nullptr;
    ctx_.dalhand = &partial;
    // The outputs start at 1, so the zero sum below holds only if the failing calls cleared them.
    uint64_t id = 1, stamp = 1;
    uint32_t pending = 1, high = 1, low = 1;
    EXPECT_EQ(sal_.GetDeviceID(&ctx_, &id), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(sal_.GetDeviceTimestamp(&ctx_, &stamp), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(sal_.GetDmaPendingCount(&ctx_, &pending), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(sal_.GetDmaCompletion(&ctx_, &high, &low), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(id + stamp + pending + high + low, 0u);
    char buf[20];
    uint32_t size = sizeof buf;
    // Text and flash getters answer differently from the ones above: they return OK and work from
    // a word of 0, which gives "00.00" and a serial number of 0.
    ASSERT_EQ(sal_.GetDeviceFirmwareVersion(&ctx_, buf, &size), ZY_STATUS_OK);
    EXPECT_STREQ(buf, "00.00");
    uint32_t serial = 1;
    EXPECT_EQ(sal_.GetDeviceSerialNumber(&ctx_, &serial), ZY_STATUS_OK);
    EXPECT_EQ(serial, 0u);
    // These calls also answer OK, yet the empty trace shows that nothing reached the camera, even
    // though the write entry is still present.
    EXPECT_EQ(sal_.SetUserMetadataSelector(&ctx_, 3), ZY_STATUS_OK);
    EXPECT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    EXPECT_EQ(sal_.StopAcquisition(&ctx_), ZY_STATUS_OK);
    EXPECT_TRUE(trace().empty());
}

class SalTwoWire : public SalTest {};

TEST_F(SalTwoWire, WriteThenReadTheDevice) {
    // The first byte sets the device's register pointer and the following ones are stored from
    // there upwards: 0xAA at 0x10, 0xBB at 0x11.
    uint8_t out[] = {0x10, 0xAA, 0xBB};
    testing::internal::CaptureStdout();
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, ZYEMU_TWO_WIRE_DEVICE, 0, out, 3), ZY_STATUS_OK);
    // One busy read and one idle read per byte, each printing the byte's index.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "001122");
    const uint8_t expectOut[] = {0x10, 0xAA, 0xBB};
    // A write must leave the caller's buffer as it was.
    EXPECT_EQ(std::memcmp(out, expectOut, 3), 0);
    uint8_t m = 0;
    ASSERT_EQ(zyemu_two_wire_read(cam_, 0x10, &m), 0);
    EXPECT_EQ(m, 0xAA);
    ASSERT_EQ(zyemu_two_wire_read(cam_, 0x11, &m), 0);
    EXPECT_EQ(m, 0xBB);

    // Reading needs two transfers: a one-byte write that places the pointer at 0x10, then a read
    // that continues from it.
    uint8_t pointer[] = {0x10};
    uint8_t in[2] = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, ZYEMU_TWO_WIRE_DEVICE, 0, pointer, 1), ZY_STATUS_OK);
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, ZYEMU_TWO_WIRE_DEVICE, 1, in, 2), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(in[0], 0xAA);
    EXPECT_EQ(in[1], 0xBB);
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    EXPECT_EQ(c.protocol_errors, 0u);
}

TEST_F(SalTwoWire, TheControlPanelsWriteIsWhatTheCameraReads) {
    ASSERT_EQ(zyemu_two_wire_write(cam_, 0x20, 0x5A), 0);
    ASSERT_EQ(zyemu_two_wire_write(cam_, 0x21, 0xC3), 0);
    // Register addresses fit in a byte, so 256 is the first one refused.
    EXPECT_EQ(zyemu_two_wire_write(cam_, 256, 1), ZYEMU_ERR_ARGUMENT);
    EXPECT_NE(zyemu_two_wire_write(-1, 0x20, 1), 0);
    uint8_t pointer[] = {0x20};
    uint8_t in[2] = {};
    testing::internal::CaptureStdout();
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, ZYEMU_TWO_WIRE_DEVICE, 0, pointer, 1), ZY_STATUS_OK);
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, ZYEMU_TWO_WIRE_DEVICE, 1, in, 2), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(in[0], 0x5A);
    EXPECT_EQ(in[1], 0xC3);
}

// The address word is 0x500 plus the address shifted left by one, with the direction in bit 0:
// 0x50 gives 0x5A0 for writing and 0x5A1 for reading. Data bytes go out as 0x400 plus the byte,
// and the last one carries 0x200 more, hence 0x405 and then 0x666. The single read byte, being the
// last, is requested with 0xE00.
TEST_F(SalTwoWire, CommandWords) {
    uint8_t out[] = {0x05, 0x66};
    testing::internal::CaptureStdout();
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 0, out, 2), ZY_STATUS_OK);
    uint8_t in[1] = {};
    ASSERT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 1, in, 1), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    std::vector<uint32_t> writes;
    for (const auto &a : trace())
        if (a.is_write) writes.push_back(a.value);
    EXPECT_EQ(writes, (std::vector<uint32_t>{0x5A0, 0x405, 0x666, 0x5A1, 0xE00}));
}

TEST_F(SalTwoWire, ArgumentsAndBounds) {
    // The array really holds 101 bytes, so the refusal below is about the length limit alone.
    uint8_t b[101] = {};
    EXPECT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 0, nullptr, 1), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 0, b, 101), ZY_STATUS_BAD_VALUE);
    dalhand partial = dal_;
    partial.GetReg = nullptr;
    ctx_.dalhand = &partial;
    EXPECT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 0, b, 1), ZY_STATUS_REQUEST_FAILED);
    EXPECT_TRUE(trace().empty());
}

TEST_F(SalTwoWire, StuckEngineEndsTheTransfer) {
    ASSERT_EQ(zyemu_two_wire_set_busy(cam_, 1, 1), 0);
    uint8_t b[2] = {1, 2};
    DebugLines log;
    EXPECT_EQ(sal_.TwoWireTransfer(&ctx_, 0x50, 0, b, 2), ZY_STATUS_TIMEOUT);
    // There is one line for two bytes because the first failed wait ends the transfer. The number
    // in brackets is the returned status.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: Error on SAL call (10) - waitTwoWireIdle(ctx)\n"});
}

}  // namespace
