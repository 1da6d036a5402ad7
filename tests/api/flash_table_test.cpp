// A camera whose stored partition table holds values that cannot be trusted.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DebugLines.h"
#include "EmuCameras.h"
#include "zyApi.h"

namespace {

// Changes single values in the partition table of an emulated camera's flash, then opens the
// camera and checks that the bad entry is refused without harming the rest. SetUp reads the table
// as text, change() edits it and writes it back, open() enumerates and opens, and transfer() moves
// one file. The tests call change() before open(), so the device is opened with the altered table
// already in flash.
constexpr uint32_t kTable = 0x800000;

class StoredTable : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        std::vector<char> b(0x8000);
        ASSERT_EQ(zyemu_flash_read(cam_, kTable, b.data(), static_cast<uint32_t>(b.size())), 0);
        // The first 0xFF, the value of erased flash, marks the end of the table. The zeros dropped
        // next are padding, which leaves only the text to edit.
        text_.assign(b.data(), std::string(b.data(), b.size()).find('\xFF'));
        while (!text_.empty() && text_.back() == '\0') text_.pop_back();
    }
    void TearDown() override {
        // The handle is null when a test never got its camera open; otherwise it is closed before
        // the base class tears down the emulator.
        if (h_) {
            EXPECT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
        }
        EmuTest::TearDown();
    }
    // Replaces one line of file id's record in the stored table.
    void change(uint32_t id, const std::string &from, const std::string &to) {
        size_t at = text_.find("<id>" + std::to_string(id) + "</id>");
        ASSERT_NE(at, std::string::npos);
        // The search for the old text starts at the id tag and takes the first match after it. The
        // text must therefore follow the id within that record, or a later record would be
        // changed.
        at = text_.find(from, at);
        ASSERT_NE(at, std::string::npos);
        text_.replace(at, from.size(), to);
        // The whole 64 KiB sector is rebuilt as erased bytes with the text on top, so nothing of a
        // longer earlier table can remain behind it.
        std::vector<char> sector(0x10000, '\xFF');
        std::copy(text_.begin(), text_.end(), sector.begin());
        // Zeros fill the last 4-byte word: a text of 1001 bytes gets them at 1001, 1002 and 1003.
        for (size_t i = text_.size(); i % 4 != 0; ++i) sector[i] = 0;
        ASSERT_EQ(zyemu_flash_write(cam_, kTable, sector.data(), 0x10000), 0);
    }
    uint32_t open() {
        // Opening by index refers to the enumerated records, so the enumeration has to come first.
        uint32_t count = 0;
        EXPECT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
        return zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h_);
    }
    uint32_t transfer(uint32_t id, const char *param, const std::string &path) {
        // The selector decides which file the following parameter acts on. If it is refused, its
        // status is returned and no transfer is started.
        uint32_t st = zySetParamInt(h_, "nvmem_file_selector", static_cast<int32_t>(id));
        if (st) return st;
        testing::internal::CaptureStdout();
        // Setting the path parameter is what runs the transfer. The size includes the terminating
        // zero, and captured output is thrown away to keep the test log readable.
        st = zySetParamString(h_, param, path.c_str(), static_cast<uint32_t>(path.size() + 1));
        testing::internal::GetCapturedStdout();
        return st;
    }
    // The process id keeps test runs going on at the same time from using each other's files.
    std::string path(const char *name) { return ::testing::TempDir() + name + std::to_string(::getpid()); }

    int cam_ = -1;
    HANDLE h_ = nullptr;
    std::string text_;
};

TEST_F(StoredTable, UserSetOfUnknownSizeIsNotLoadedAndOpenSaysSo) {
    change(0, "<saved_data_size>0x103<", "<saved_data_size>0xffffffff<");
    DebugLines log;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(open(), ZY_STATUS_OK);
    // A load that believed the recorded size would try to read almost 4 GiB; the time limit
    // catches that even if the open succeeds in the end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_TRUE(log.contains("partition 0 saved_data_size 0xffffffff is above its maximum_size 0x10000"));
    EXPECT_TRUE(log.contains("Error on USL call (206)"));
    EXPECT_EQ(zySetParamInt(h_, "user_set_load", 0), ZY_STATUS_FILE_DAMAGED);
    EXPECT_EQ(transfer(0, "nvmem_file_read_name", path("zy_set0_")), ZY_STATUS_FILE_DAMAGED);
    // A refused read may already have created the host file, so it is removed either way.
    std::remove(path("zy_set0_").c_str());
}

TEST_F(StoredTable, SizeAboveTheMaximumDoesNotReadTheNextFile) {
    // Only the size changes, from nothing to 0x40010, while the offset stays. A read that trusted
    // it would run on into whatever is stored behind this partition.
    change(4, "<saved_data_size>0x0<", "<saved_data_size>0x40010<");
    ASSERT_EQ(open(), ZY_STATUS_OK);
    const std::string out = path("zy_data_");
    EXPECT_EQ(transfer(4, "nvmem_file_read_name", out), ZY_STATUS_FILE_DAMAGED);
    std::remove(out.c_str());
}

TEST_F(StoredTable, PartitionOnTheTableSectorIsNeverWritten) {
    // Partition 1 now starts at 0x800000, the address of the table itself, so writing even the
    // four-byte file below would destroy the table.
    change(1, "<base_offset>0x820000<", "<base_offset>0x800000<");
    DebugLines log;
    ASSERT_EQ(open(), ZY_STATUS_OK);
    const std::string in = path("zy_in_");
    {
        // The inner block closes the stream, so the bytes are on disk before the transfer opens
        // the file.
        std::ofstream f(in, std::ios::binary);
        f << "<x/>";
    }
    EXPECT_EQ(transfer(1, "nvmem_file_write_name", in), ZY_STATUS_FILE_DAMAGED);
    EXPECT_TRUE(
        log.contains("partition 1 is not usable: base_offset 0x800000 with maximum_size 0x10000 lies on the "
                     "partition table's sectors"));
    std::remove(in.c_str());
    // The table is as it was: user set 0 still loads.
    EXPECT_EQ(zySetParamInt(h_, "user_set_selector", 0), ZY_STATUS_OK);
    EXPECT_EQ(zySetParamInt(h_, "user_set_load", 0), ZY_STATUS_OK);
}

}  // namespace
