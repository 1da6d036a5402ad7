// The NOR flash model and its persistence through a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmuCameras.h"
#include "Machine.h"
#include "Platform/Platform.h"
#include "Portable.h"
#include "board/FactoryImage.h"
#include "board/Flash.h"

namespace {

using zyemu::Flash;

// The last argument of programPage and eraseSector is the current time, which the test picks
// freely. Each step is given a later time so that the flash has finished the one before; nothing
// here really waits.
TEST(Flash, ProgrammingClearsBitsOnlyAndEraseSetsTheSector) {
    Flash f;
    const uint8_t first[2] = {0xF0, 0x3C};
    const uint8_t second[2] = {0x0F, 0xFF};
    ASSERT_TRUE(f.programPage(0x10000, first, 2, 0));
    ASSERT_TRUE(f.programPage(0x10000, second, 2, 1000));
    uint8_t got[2];
    f.read(0x10000, got, 2);
    EXPECT_EQ(got[0], 0x00);                    // 0xF0 & 0x0F
    EXPECT_EQ(got[1], 0x3C);                    // a 1 cannot come back by programming
    ASSERT_TRUE(f.eraseSector(0x1FFFF, 2000));  // any address inside the sector
    f.read(0x10000, got, 2);
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(got[1], 0xFF);
}

TEST(Flash, EraseTouchesOnlyItsSector) {
    Flash f;
    const uint8_t zero[1] = {0};
    ASSERT_TRUE(f.programPage(0xFCFFFF, zero, 1, 0));
    ASSERT_TRUE(f.programPage(0xFE0000, zero, 1, 100));
    // The address lies in the sector 0xFD0000 to 0xFDFFFF. The two programmed bytes are its direct
    // neighbours, the last byte of the sector below and the first of the one above, and both must
    // stay 0.
    ASSERT_TRUE(f.eraseSector(0xFD1234, 200));
    uint8_t b = 0xAA;
    f.read(0xFCFFFF, &b, 1);
    EXPECT_EQ(b, 0);
    f.read(0xFE0000, &b, 1);
    EXPECT_EQ(b, 0);
}

TEST(Flash, PageProgramWrapsInsideItsPage) {
    Flash f;
    uint8_t data[4] = {1, 2, 3, 4};
    // The page is 256 bytes long, so 0x2FE has room for two bytes. The other two wrap to 0x200 and
    // 0x201, and 0x300 stays erased.
    ASSERT_TRUE(f.programPage(0x2FE, data, 4, 0));
    uint8_t got[4];
    f.read(0x2FE, got, 2);
    f.read(0x200, got + 2, 2);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
    EXPECT_EQ(got[2], 3);  // back to the start of page 0x200
    EXPECT_EQ(got[3], 4);
    uint8_t next = 0;
    f.read(0x300, &next, 1);
    EXPECT_EQ(next, 0xFF);
}

TEST(Flash, BusyAfterProgramAndEraseForTheirTimes) {
    Flash f;
    // A program takes 10 and an erase 500. Started at 100, the program is busy up to 109 and done
    // at 110; the erase started at 110 is done at 610. A command given while the flash is busy
    // returns false.
    f.setTimings(10, 500);
    const uint8_t b[1] = {0};
    ASSERT_TRUE(f.programPage(0, b, 1, 100));
    EXPECT_TRUE(f.busy(109));
    EXPECT_FALSE(f.programPage(1, b, 1, 109));
    EXPECT_FALSE(f.busy(110));
    ASSERT_TRUE(f.eraseSector(0, 110));
    EXPECT_TRUE(f.busy(609));
    EXPECT_FALSE(f.eraseSector(0, 609));
    EXPECT_FALSE(f.busy(610));
}

TEST(Flash, FactoryImageHoldsTheIdentityWordsAndFilesAndIsErasedElsewhere) {
    zyemu::CameraConfig cfg;
    cfg.serial_number = 0x00101A26;
    cfg.user_id = 0x43414D31;
    Flash f = Flash::factory(cfg);
    EXPECT_EQ(f.readWord(zyemu::kFlashUserIdAddr), 0x43414D31u);
    EXPECT_EQ(f.readWord(zyemu::kFlashSerialNumberAddr), 0x00101A26u);
    EXPECT_EQ(f.readWord(zyemu::kFlashDeviceVersionAddr), zyemu::kFactoryDeviceVersion);
    // Besides the identity words only the flash files' sectors hold data.
    size_t programmed = 0;
    const auto &bytes = f.bytes();
    for (size_t a = 0; a < bytes.size(); ++a)
        if (a < zyemu::kFactoryPartitionTableAddr || a >= zyemu::kFactoryProtectedFileAddr + 0x10000)
            programmed += bytes[a] != 0xFF;
    EXPECT_LE(programmed, 12u);
    EXPECT_EQ(f.readWord(zyemu::kFlashUserSpaceAddr), 0xFFFFFFFFu);
    EXPECT_NE(f.readWord(zyemu::kFactoryPartitionTableAddr), 0xFFFFFFFFu);  // the partition table
}

// Gives each test a directory of its own and a flash file path in it. The file appears when plug()
// adds the camera, so a test can also prepare the path itself first.
class FlashFile : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        dir_ = port::makeTempDir("zyemu_flash_");
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/00001A28.flash";
    }
    void TearDown() override {
        // The base fixture is taken down before the file and directory its cameras use are
        // deleted.
        EmuTest::TearDown();
        std::remove(path_.c_str());
        port::removeDir(dir_);
    }
    // Uses the same serial number, user ID and file each time, so removing the camera and plugging
    // again brings back the same board. It returns a value, which rules out ASSERT; a failed add
    // is recorded and the id stays -1.
    int plug() {
        zyemu_camera cfg{0x1A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, path_.c_str()};
        int id = -1;
        EXPECT_EQ(zyemu_add_camera(&cfg, &id), 0);
        return id;
    }
    // Sorted because a directory is listed in no fixed order. With the error code, a directory
    // that cannot be opened gives an empty list instead of an exception.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir_, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir_;
    std::string path_;
};

TEST_F(FlashFile, ANewFileStartsAsTheFactoryImage) {
    plug();
    std::error_code ec;
    EXPECT_EQ(std::filesystem::file_size(path_, ec), zyemu::kFlashSize) << ec.message();
    std::ifstream in(path_, std::ios::binary);
    // The file is the plain flash image, so a flash address is also the offset in the file. Serial
    // 0x1A28 is stored low byte first: 0x28, then 0x1A.
    in.seekg(zyemu::kFlashSerialNumberAddr);
    char word[4];
    in.read(word, 4);
    EXPECT_EQ(static_cast<uint8_t>(word[0]), 0x28);
    EXPECT_EQ(static_cast<uint8_t>(word[1]), 0x1A);
}

TEST_F(FlashFile, ContentSurvivesUnplugAndPlugAgain) {
    int id = plug();
    const char text[] = "kept across runs";
    // sizeof counts the terminating zero, so the text read back is a complete C string for the
    // comparison.
    ASSERT_EQ(zyemu_flash_write(id, 0xFD0010, text, sizeof text), 0);
    ASSERT_EQ(zyemu_remove_camera(id), 0);
    // No temporary left behind; the lock file stays, free.
    EXPECT_EQ(files(), (std::vector<std::string>{"00001A28.flash", "00001A28.flash.lock"}));
    id = plug();
    char back[sizeof text] = {};
    ASSERT_EQ(zyemu_flash_read(id, 0xFD0010, back, sizeof back), 0);
    EXPECT_STREQ(back, text);
}

TEST_F(FlashFile, ProgramsThroughTheBoardReachTheFileAfterTheBatch) {
    int id = plug();
    {
        // As the flash engine would: erase, program, with the board locked.
        auto cam = zyemu::Machine::instance().camera(id);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        auto &fl = cam->board().flash();
        uint64_t now = cam->board().nowUs();
        ASSERT_TRUE(fl.eraseSector(zyemu::kFlashUserSpaceAddr, now));
        const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
        // The erase begins at now, and the program is given a time 10000 later, when the erase is
        // over; at now itself the flash would still be busy.
        ASSERT_TRUE(fl.programPage(zyemu::kFlashUserSpaceAddr, word, 4, now + 10000));
    }
    // The service thread writes the file once the flash has been quiet for a while.
    bool saved = false;
    // Waits at most 3000 rounds of about 1 ms. The file is opened anew each time to see its
    // current content, and w starts as zeros so that a failed read cannot match.
    for (int i = 0; i < 3000 && !saved; ++i) {
        plat::sleepMs(1);
        std::ifstream in(path_, std::ios::binary);
        in.seekg(zyemu::kFlashUserSpaceAddr);
        char w[4] = {};
        in.read(w, 4);
        saved = static_cast<uint8_t>(w[0]) == 0x11 && static_cast<uint8_t>(w[3]) == 0x44;
    }
    EXPECT_TRUE(saved);
}

// Standard error into a file while it lives; text() is what was written so far.
class StderrCapture {
public:
    explicit StderrCapture(const std::string &path) : path_(path) {
        // Flushed first, so text written earlier still goes to the real standard error.
        std::fflush(stderr);
        // Keeps a second descriptor for the original output, which the destructor puts back.
        saved_ = port::dupFd(2);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f != nullptr) {
            port::redirectFd(fileno(f), 2);
            // Closes just the extra stream; descriptor 2 keeps the file open on its own.
            std::fclose(f);
        }
    }
    ~StderrCapture() {
        // The order matters: the buffered text must go to the file while the redirection holds,
        // then the original descriptor comes back, its copy is closed and the file is removed.
        std::fflush(stderr);
        port::redirectFd(saved_, 2);
        port::closeFd(saved_);
        std::remove(path_.c_str());
    }
    std::string text() const {
        // Text still sitting in the stream's buffer would otherwise be missing from the file.
        std::fflush(stderr);
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t count(const std::string &what) const {
        const std::string t = text();
        size_t n = 0;
        for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
        return n;
    }

private:
    std::string path_;
    int saved_ = -1;
};

// Returns an empty vector when the file cannot be opened, so callers check the size before they
// index into it.
std::vector<char> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A disk with room for the image but not for the save's temporary copy: the save says so,
// the file keeps the image saved before, and a later save writes the change.
TEST_F(FlashFile, ASaveThatCannotBeWrittenIsReportedAndKeepsTheFileAsItWas) {
    int id = plug();
    const std::vector<char> before = fileBytes(path_);
    ASSERT_EQ(before.size(), zyemu::kFlashSize);
    // The capture file lies beside the test directory, not in it, so it does not show up in
    // files(). The process ID keeps test runs at the same time apart.
    StderrCapture err(dir_ + "/../zyemu_flash_err_" + std::to_string(port::processId()));
    // The limit is 1 MiB, far less than the image, so the temporary copy cannot be completed.
    plat::limitFileWritesForTesting(1 << 20);
    const char text[] = "new";
    // The call reports the failed save, but the change stays in the flash model: once the limit is
    // lifted, zyemu_save_flash writes it without a second zyemu_flash_write.
    EXPECT_EQ(zyemu_flash_write(id, 0x8F0000, text, sizeof text), ZYEMU_ERR_IO);
    EXPECT_EQ(zyemu_save_flash(), ZYEMU_ERR_IO);
    plat::limitFileWritesForTesting(0);
    EXPECT_EQ(fileBytes(path_), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"00001A28.flash", "00001A28.flash.lock"}));
    // Said once for the run of failures, with its reason.
    EXPECT_EQ(err.count("zyemu: camera 00001A28: its flash could not be saved in " + path_ + " (cannot write "), 1u)
        << err.text();
    EXPECT_EQ(err.count("No space left on device"), 1u) << err.text();
    EXPECT_EQ(zyemu_save_flash(), 0);
    EXPECT_EQ(err.count("zyemu: camera 00001A28: its flash is saved in " + path_ + " again\n"), 1u) << err.text();
    const std::vector<char> after = fileBytes(path_);
    ASSERT_EQ(after.size(), zyemu::kFlashSize);
    EXPECT_EQ(std::string(&after[0x8F0000], sizeof text - 1), "new");
}

// The service thread's save after a batch: a failure is said once, and it is tried again.
TEST_F(FlashFile, APeriodicSaveThatFailedIsReportedOnceAndTriedAgain) {
    int id = plug();
    StderrCapture err(dir_ + "/../zyemu_flash_err_" + std::to_string(port::processId()));
    plat::limitFileWritesForTesting(1 << 20);
    {
        // Programs the flash model directly, so no save happens in the call as it does with
        // zyemu_flash_write. The lock is released at the end of the scope, before the wait for the
        // service thread.
        auto cam = zyemu::Machine::instance().camera(id);
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
        ASSERT_TRUE(cam->board().flash().programPage(0x8F0000, word, 4, cam->board().nowUs()));
    }
    const std::string failed = "its flash could not be saved in " + path_;
    for (int i = 0; i < 5000 && err.count(failed) == 0; ++i) plat::sleepMs(1);
    ASSERT_EQ(err.count(failed), 1u) << err.text();
    // Lifted only once the failure has been reported; earlier, the first save could succeed and
    // there would be nothing to recover from.
    plat::limitFileWritesForTesting(0);
    const std::string again = "its flash is saved in " + path_ + " again";
    for (int i = 0; i < 5000 && err.count(again) == 0; ++i) plat::sleepMs(1);
    EXPECT_EQ(err.count(again), 1u) << err.text();
    // Checked again at the end: the attempts made in between must not have repeated the message.
    EXPECT_EQ(err.count(failed), 1u) << err.text();
    const std::vector<char> after = fileBytes(path_);
    ASSERT_EQ(after.size(), zyemu::kFlashSize);
    EXPECT_EQ(static_cast<uint8_t>(after[0x8F0003]), 0x44);
}

// Programs the flash of a camera whose file the parent names, and ends the
// process at once, before the service thread's save. The child's own fixture
// made a directory of its own, which it leaves empty.
void programAndExit(const std::string &own_dir) {
    // The process leaves through std::exit, so the fixture's TearDown does not run and the
    // directory has to be removed here.
    port::removeDir(own_dir);
    const char *path = std::getenv("ZYEMU_TEST_EXIT_FILE");
    zyemu_camera cfg{0x1A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, path};
    int id = -1;
    // The path is tested before the camera is added, so a missing variable ends with code 2. Code
    // 3 below stands for a refused flash command, and the parent accepts only 0.
    if (path == nullptr || zyemu_add_camera(&cfg, &id) != 0) std::exit(2);
    auto cam = zyemu::Machine::instance().camera(id);
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        auto &fl = cam->board().flash();
        uint64_t now = cam->board().nowUs();
        const uint8_t word[4] = {0x55, 0x66, 0x77, 0x88};
        if (!fl.eraseSector(zyemu::kFlashUserSpaceAddr, now) ||
            !fl.programPage(zyemu::kFlashUserSpaceAddr, word, 4, now + 10000))
            std::exit(3);
    }
    // std::exit runs the exit handlers and the destructors of static objects, but not those of
    // locals such as cam. The pending change has to reach the file during that clean-up. The board
    // lock was released with the scope above, so a save can take it.
    std::exit(0);
}

TEST_F(FlashFile, AChangeNotYetSavedWhenTheProcessEndsReachesTheFile) {
    // In this style the child starts the test program afresh and runs SetUp too, so its dir_ and
    // path_ differ from the parent's. The environment variable, which the child inherits, carries
    // the parent's path across.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again: it keeps the parent's file.
    if (std::getenv("ZYEMU_TEST_EXIT_FILE") == nullptr) {
        ASSERT_TRUE(port::setEnv("ZYEMU_TEST_EXIT_FILE", path_.c_str()));
    }
    EXPECT_EXIT(programAndExit(dir_), ::testing::ExitedWithCode(0), "");
    // Removed so that a later run of this test in the same process sets its own path.
    port::unsetEnv("ZYEMU_TEST_EXIT_FILE");
    // The parent plugs no camera in this test, so whatever is in the file was written by the
    // child.
    std::ifstream in(path_, std::ios::binary);
    in.seekg(zyemu::kFlashUserSpaceAddr);
    char w[4] = {};
    in.read(w, 4);
    EXPECT_EQ(static_cast<uint8_t>(w[0]), 0x55);
    EXPECT_EQ(static_cast<uint8_t>(w[3]), 0x88);
}

TEST_F(FlashFile, AFileOfAnotherSizeIsRefused) {
    {
        std::ofstream out(path_, std::ios::binary);
        out << "short";
    }
    zyemu_camera cfg{0x1A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, path_.c_str()};
    int id = -1;
    EXPECT_EQ(zyemu_add_camera(&cfg, &id), ZYEMU_ERR_IO);
    // Starts at 9 so the call must set it; 0 shows that the refused camera was not left half
    // added.
    uint32_t n = 9;
    ASSERT_EQ(zyemu_list_cameras(nullptr, 0, &n), 0);
    EXPECT_EQ(n, 0u);
}

TEST_F(FlashFile, TwoCamerasCannotShareAFile) {
    plug();
    // Serial number and user ID differ from the first camera's, so the shared path is the reason
    // for the refusal.
    zyemu_camera cfg{0x1A29, fourCC("CAM1"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, path_.c_str()};
    int id = -1;
    EXPECT_EQ(zyemu_add_camera(&cfg, &id), ZYEMU_ERR_STATE);
}

TEST_F(FlashFile, BackDoorReadAndWriteCheckTheirRange) {
    int id = plug();
    uint8_t b[8];
    // Starts inside but ends 4 bytes past the flash, so the end of the range counts too. The read
    // from kFlashSize - 8 further down ends exactly at the last byte and is allowed.
    EXPECT_EQ(zyemu_flash_read(id, zyemu::kFlashSize - 4, b, 8), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_flash_write(id, zyemu::kFlashSize, b, 1), ZYEMU_ERR_ARGUMENT);
    EXPECT_EQ(zyemu_flash_read(id, zyemu::kFlashSize - 8, b, 8), 0);
    EXPECT_EQ(zyemu_flash_read(id + 100, 0, b, 8), ZYEMU_ERR_NO_CAMERA);
}

}  // namespace
