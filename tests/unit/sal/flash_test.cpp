// SPI flash through the command engine, and the user NV memory on top of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Portable.h"
#include "SalFixture.h"

namespace {

constexpr uint32_t R = 0, W = 1;
constexpr uint32_t kAny = 0xFFFFFFFFu;  // a read whose value is not checked

// Compares register, direction and written values.
void expectRequests(const std::vector<zyemu_access> &got, const std::vector<zyemu_access> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        zyemu_access g = got[i];
        // Only kAny waives the value. A read listed with a fixed value, such as {32, 0, R}, is
        // compared as strictly as a write.
        if (want[i].value == kAny) g.value = kAny;
        EXPECT_EQ(g, want[i]) << "request " << i;
    }
}

// Since 7 is odd, 256 consecutive bytes are all different, and the i >> 8 term shifts each further
// block of 256: byte 0 is 0, byte 256 is 1. Within a 64 KB sector no two such blocks are equal, so
// misplaced data shows up.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 7 + (i >> 8));
    return p;
}

class SalFlash : public SalTest {};

TEST_F(SalFlash, WordWrittenIsReadBackAndStoredLowByteFirst) {
    ASSERT_EQ(SAL_Flash_Write32(&ctx_, 0x100000, 0x12345678), ZY_STATUS_OK);
    // Register 31 takes commands and gives the engine state, 32 carries data. The word is loaded
    // byte-swapped before the command, whose top byte is 0x02 above the 24-bit address. After
    // that, 0x05 commands fetch the chip status until it reads 0, here on the second look.
    expectRequests(trace(), {{31, kAny, R},
                             {32, 0x78563412, W},
                             {31, 0x02100000, W},
                             {31, kAny, R},
                             {31, 0x05000000, W},
                             {31, kAny, R},
                             {32, kAny, R},
                             {31, kAny, R},
                             {31, 0x05000000, W},
                             {31, kAny, R},
                             {32, 0, R}});
    EXPECT_EQ(flashWord(0x100000), 0x12345678u);
    uint32_t v = 0;
    ASSERT_EQ(sal_.Flash_Read32(&ctx_, 0x100000, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0x12345678u);
    // trace() returned the write's requests earlier and now holds only those of the read. The data
    // register delivers the bytes swapped, and the entry turns 0x78563412 back into 0x12345678.
    expectRequests(trace(), {{31, kAny, R}, {31, 0x03100000, W}, {31, kAny, R}, {32, 0x78563412, R}});
}

TEST_F(SalFlash, ProgrammingOnlyClearsBits) {
    flashWord(0x200000, 0xFF00FF00);
    ASSERT_EQ(SAL_Flash_Write32(&ctx_, 0x200000, 0x0F0F0F0F), ZY_STATUS_OK);
    uint32_t v = 0;
    ASSERT_EQ(SAL_Flash_Read32(&ctx_, 0x200000, &v), ZY_STATUS_OK);
    // Programming can turn ones into zeros but not back, so the result is the AND of both words:
    // 0xFF00FF00 & 0x0F0F0F0F = 0x0F000F00. The write still returns OK, so a caller that needs the
    // exact value has to erase first.
    EXPECT_EQ(v, 0x0F000F00u);
}

TEST_F(SalFlash, EraseSendsTheAddressAndClearsItsSectorOnly) {
    // Three sectors are filled, so the erased one in the middle has a known neighbour on each
    // side.
    const auto before = pattern(3 * 0x10000);
    ASSERT_EQ(zyemu_flash_write(cam_, 0xFC0000, before.data(), uint32_t(before.size())), 0);
    trace();
    ASSERT_EQ(sal_.Flash_Sector_Erase(&ctx_, 0xFD1234), ZY_STATUS_OK);
    const auto t = trace();
    ASSERT_GE(t.size(), 2u);
    // Entry 0 is the ready poll. The address goes out unrounded, 0xFD1234 under the command byte
    // 0xD8, and the chip picks the sector that contains it.
    EXPECT_EQ(t[1], (zyemu_access{31, 0xD8FD1234, W}));
    std::vector<uint8_t> after(before.size());
    ASSERT_EQ(zyemu_flash_read(cam_, 0xFC0000, after.data(), uint32_t(after.size())), 0);
    for (size_t i = 0; i < after.size(); ++i) {
        // Offsets count from 0xFC0000, so this range is the sector from 0xFD0000 to 0xFDFFFF.
        const bool inSector = i >= 0x10000 && i < 0x20000;
        ASSERT_EQ(after[i], inSector ? 0xFF : before[i]) << std::hex << 0xFC0000 + i;
    }
}

TEST_F(SalFlash, ReadyWaitGivesUpAfterItsLastPoll) {
    ASSERT_EQ(zyemu_flash_stuck(cam_, ZYEMU_FLASH_ENGINE, 1), 0);
    trace();
    // The timeout message goes to standard output and not to the debug log, so it has to be
    // captured here.
    testing::internal::CaptureStdout();
    EXPECT_EQ(WaitForSpiReady(&ctx_), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WaitForSpiReady timeout stat:x80000000\n");
    const auto t = trace();
    // This pins the poll limit: 2000 reads, each finding bit 31 set, and no write among them. A
    // different limit in WaitForSpiReady needs a change here.
    EXPECT_EQ(t.size(), 2000u);
    for (const auto &a : t) ASSERT_EQ(a, (zyemu_access{31, 0x80000000, R}));
}

TEST_F(SalFlash, OperationsReportAFailedReadyWait) {
    ASSERT_EQ(zyemu_flash_stuck(cam_, ZYEMU_FLASH_ENGINE, 1), 0);
    DebugLines log;
    uint32_t v = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SAL_Flash_Read32(&ctx_, 0, &v), ZY_STATUS_TIMEOUT);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(log.lines().size(), 1u);
    // The caller passes the status of the wait on and logs the failed call with its number, 10 for
    // a timeout.
    EXPECT_EQ(log.lines()[0], "zyApi: Error on SAL call (10) - WaitForSpiReady(ctx)\n");
}

TEST_F(SalFlash, FailedRegisterReadEndsTheReadyWait) {
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 0, 1), 0);
    DebugLines log;
    // A failed read is not a busy engine, so the wait stops at once with the driver's status and
    // does not poll again.
    EXPECT_EQ(WaitForSpiReady(&ctx_), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "zyApi: Error on SAL call (43) - SAL_GetFPGARegister(ctx, FPGA_REG_FLASH_SPI_CMD, &stat)\n"});
}

TEST_F(SalFlash, MissingRegisterEntryRefusesWithoutTouchingTheCamera) {
    // The first round lacks the write entry and the second the read entry.
    for (int missing = 0; missing < 2; ++missing) {
        dalhand partial = dal_;
        if (missing == 0)
            partial.SetReg = nullptr;
        else
            partial.GetReg = nullptr;
        ctx_.dalhand = &partial;
        DebugLines log;
        uint32_t v = 0;
        EXPECT_EQ(SAL_Flash_Read32(&ctx_, 0, &v), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(SAL_Flash_Write32(&ctx_, 0, 1), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(SAL_Flash_Sector_Erase(&ctx_, 0), ZY_STATUS_REQUEST_FAILED);
        // The three flash operations refuse before they start and log nothing. The ready wait
        // below does log, and it fails in both rounds: even a register read is refused when only
        // SetReg is missing.
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(WaitForSpiReady(&ctx_), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{
                      "zyApi: Error on SAL call (38) - SAL_GetFPGARegister(ctx, FPGA_REG_FLASH_SPI_CMD, &stat)\n"});
        EXPECT_TRUE(trace().empty());
    }
}

TEST_F(SalFlash, StatusThatNeverClearsEndsTheProgramWait) {
    ASSERT_EQ(zyemu_flash_stuck(cam_, ZYEMU_FLASH_STATUS, 1), 0);
    DebugLines log;
    EXPECT_EQ(SAL_Flash_Write32(&ctx_, 0x300000, 0), ZY_STATUS_TIMEOUT);
    // The engine itself works here. It is the chip's status word that keeps bit 0 set, so the
    // write gives up in its second wait and logs the last status seen.
    EXPECT_TRUE(log.contains("SAL_Flash_Write32 - flash status stays x1\n"));
}

TEST_F(SalFlash, EngineBusyPhaseIsWaitedOut) {
    // Non-zero busy phases make the first look at the engine or chip find it occupied, which
    // exercises the polling loops of erase, program and read.
    ASSERT_EQ(zyemu_flash_set_busy(cam_, 3, 4, 5), 0);
    ASSERT_EQ(SAL_Flash_Sector_Erase(&ctx_, 0x400000), ZY_STATUS_OK);
    ASSERT_EQ(SAL_Flash_Write32(&ctx_, 0x400010, 0xCAFEF00D), ZY_STATUS_OK);
    uint32_t v = 0;
    ASSERT_EQ(SAL_Flash_Read32(&ctx_, 0x400010, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0xCAFEF00Du);
    zyemu_counters c{};
    ASSERT_EQ(zyemu_get_counters(cam_, &c), 0);
    // Correct data alone would not reveal a command sent too early, so the emulator's own error
    // count is checked as well.
    EXPECT_EQ(c.protocol_errors, 0u);
}

class SalNVMem : public SalTest {
protected:
    void SetUp() override {
        // The base comes first because the sector is loaded into the camera that it provides.
        SalTest::SetUp();
        sector_ = pattern(0x10000);
        ASSERT_EQ(zyemu_flash_write(cam_, FLASH_MEM_USER_SPACE, sector_.data(), 0x10000), 0);
    }
    // Every word of the user sector as the pattern left it, but word `changed` holding `value`.
    void expectSector(uint32_t changed, uint32_t value) {
        std::vector<uint8_t> now(0x10000);
        ASSERT_EQ(zyemu_flash_read(cam_, FLASH_MEM_USER_SPACE, now.data(), 0x10000), 0);
        for (uint32_t i = 0; i < USER_NV_MEM_WORDS; ++i) {
            uint32_t want = 0;
            // Words are stored low byte first, so the loop starts at the highest byte and shifts
            // the others in below it.
            for (int b = 3; b >= 0; --b) want = want << 8 | sector_[4 * i + b];
            // Passing USER_NV_MEM_WORDS as the changed index matches no word, which turns this
            // into a check that the sector is untouched.
            if (i == changed) want = value;
            const uint32_t got = uint32_t(now[4 * i]) | uint32_t(now[4 * i + 1]) << 8 | uint32_t(now[4 * i + 2]) << 16 |
                                 uint32_t(now[4 * i + 3]) << 24;
            ASSERT_EQ(got, want) << "word " << i;
        }
    }
    // The reference copy of what SetUp stored: 65536 bytes, or 16384 words.
    std::vector<uint8_t> sector_;
};

TEST_F(SalNVMem, IndexBounds) {
    uint32_t index = 0;
    EXPECT_EQ(sal_.SetUserNVMemAddr(&ctx_, 16383), ZY_STATUS_OK);
    EXPECT_EQ(sal_.SetUserNVMemAddr(&ctx_, 16384), ZY_STATUS_BAD_VALUE);
    ASSERT_EQ(sal_.GetUserNVMemAddr(&ctx_, &index), ZY_STATUS_OK);
    // The refused index must not replace the one accepted before it.
    EXPECT_EQ(index, 16383u);
}

TEST_F(SalNVMem, ReadsTheSelectedWord) {
    ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, 7), ZY_STATUS_OK);
    uint32_t v = 0;
    // The first access of an open looks at the journal; the next reads only the word.
    ASSERT_EQ(sal_.GetUserNVMemDat(&ctx_, &v), ZY_STATUS_OK);
    // Discards the requests of the first access, so entry 1 below is the read command of the
    // second.
    trace();
    ASSERT_EQ(sal_.GetUserNVMemDat(&ctx_, &v), ZY_STATUS_OK);
    // Word 7 lies 4 * 7 = 28 = 0x1C bytes into the sector at 0xFD0000, and the same address
    // appears in the command below.
    EXPECT_EQ(v, flashWord(0xFD001C));
    const auto t = trace();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1], (zyemu_access{31, 0x03FD001C, W}));
}

TEST_F(SalNVMem, StrayIndexReadsNothing) {
    // The index goes straight into the context, past the setter's check. Both data entries must
    // check it again before their first request, otherwise they would work beyond the user sector.
    ctx_.User_NVMem_Addr = USER_NV_MEM_WORDS;
    uint32_t v = 0;
    EXPECT_EQ(sal_.GetUserNVMemDat(&ctx_, &v), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(sal_.SetUserNVMemDat(&ctx_, 1), ZY_STATUS_BAD_VALUE);
    EXPECT_TRUE(trace().empty());
}

TEST_F(SalNVMem, WriteChangesOneWordAndKeepsTheOthers) {
    ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, 5), ZY_STATUS_OK);
    ASSERT_EQ(sal_.SetUserNVMemDat(&ctx_, 0xA5A55A5A), ZY_STATUS_OK);
    uint32_t v = 0;
    ASSERT_EQ(sal_.GetUserNVMemDat(&ctx_, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0xA5A55A5Au);
    // The entry has to erase the sector to change a word, so each of the other words must have
    // been put back.
    expectSector(5, 0xA5A55A5A);
}

TEST_F(SalNVMem, ProgramFailureAfterTheEraseIsRecovered) {
    // Two program operations in a row fail after 1000 good ones, and the write still succeeds.
    // With three, as in the next test, it gives up.
    ASSERT_EQ(zyemu_flash_fail(cam_, ZYEMU_FLASH_PROGRAM, 1000, 2), 0);
    ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, 9000), ZY_STATUS_OK);
    DebugLines log;
    ASSERT_EQ(sal_.SetUserNVMemDat(&ctx_, 0x01020304), ZY_STATUS_OK);
    expectSector(9000, 0x01020304);
    // The logged status proves that the failure did occur and the test did not pass for lack of
    // one.
    EXPECT_TRUE(log.contains("SAL_Flash_Write32 - flash status stays x40\n"));
}

TEST_F(SalNVMem, ProgramThatKeepsFailingIsReported) {
    ASSERT_EQ(zyemu_flash_fail(cam_, ZYEMU_FLASH_PROGRAM, 10, 3), 0);
    DebugLines log;
    EXPECT_EQ(sal_.SetUserNVMemDat(&ctx_, 0), ZY_STATUS_TIMEOUT);
    EXPECT_TRUE(log.contains(
        "zyApi: Error on SAL call (10) - SAL_Flash_Write32(ctx, NV_MEM_VALUE_ADDR(i), UserNVMemDat[i])\n"));
}

TEST_F(SalNVMem, FailedEraseChangesNothing) {
    ASSERT_EQ(zyemu_flash_fail(cam_, ZYEMU_FLASH_ERASE, 0, 1), 0);
    DebugLines log;
    EXPECT_EQ(sal_.SetUserNVMemDat(&ctx_, 0), ZY_STATUS_TIMEOUT);
    EXPECT_TRUE(log.contains("zyApi: Error on SAL call (10) - SAL_Flash_Sector_Erase(ctx, FLASH_MEM_USER_SPACE)\n"));
    // No index matches, so the full pattern must still be there: a failed erase has to end the
    // write before anything is programmed over the user sector.
    expectSector(USER_NV_MEM_WORDS, 0);
}

TEST_F(SalNVMem, FailedReadBeforeTheEraseChangesNothing) {
    // The failure comes 100 register reads in, while the sector is still being copied to memory.
    // Going on to erase with an incomplete copy would lose the words not yet read.
    ASSERT_EQ(zyemu_fail_requests(cam_, IOCTL_CAM_REG_READ, 100, 1), 0);
    DebugLines log;
    EXPECT_EQ(sal_.SetUserNVMemDat(&ctx_, 0), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_TRUE(log.contains(
        "zyApi: Error on SAL call (43) - SAL_Flash_Read32(ctx, NV_MEM_VALUE_ADDR(i), &(UserNVMemDat[i]))\n"));
    expectSector(USER_NV_MEM_WORDS, 0);
}

class SalFlashFile : public SalTest {
protected:
    void SetUp() override {
        // SalTest::SetUp is passed over because the camera has to be plugged with an image path,
        // which needs the temporary directory first.
        EmuTest::SetUp();
        dir_ = port::makeTempDir("zysal-");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/camera.flash";
        plug();
        open();
    }
    void TearDown() override {
        // The camera is torn down before its image file goes, and the file before the directory
        // that holds it.
        SalTest::TearDown();
        std::remove(path_.c_str());
        port::removeDir(dir_);
    }
    void plug() {
        // The image path is the same on each call, so a second plug() finds the flash contents the
        // first camera left.
        zyemu_camera cfg{0x00001A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, path_.c_str()};
        ASSERT_EQ(zyemu_add_camera(&cfg, &cam_), 0);
    }
    std::string dir_, path_;
};

TEST_F(SalFlashFile, ImageSurvivesUnplugAndReplug) {
    ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, 42), ZY_STATUS_OK);
    ASSERT_EQ(sal_.SetUserNVMemDat(&ctx_, 0x600DF00D), ZY_STATUS_OK);
    ASSERT_EQ(sal_.SetDeviceUserID(&ctx_, 0x55534552), ZY_STATUS_OK);
    // The camera is closed before it is removed, and plug() then stores the new camera's number in
    // cam_ for the second open().
    close();
    ASSERT_EQ(zyemu_remove_camera(cam_), 0);
    plug();
    open();
    // The index lives in the context and not in flash, so it has to be selected again after
    // reopening.
    ASSERT_EQ(sal_.SetUserNVMemAddr(&ctx_, 42), ZY_STATUS_OK);
    uint32_t v = 0, user = 0;
    ASSERT_EQ(sal_.GetUserNVMemDat(&ctx_, &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 0x600DF00Du);
    ASSERT_EQ(sal_.GetDeviceUserID(&ctx_, &user), ZY_STATUS_OK);
    EXPECT_EQ(user, 0x55534552u);
}

}  // namespace
