// Cameras whose flash lives in files of a directory that several processes share.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmuCameras.h"
#include "Portable.h"
#include "zyemu.h"

namespace {

// Keeps a camera's flash in a file of a fresh temporary directory and checks how two processes
// share it. plug() attaches the camera in this process, and zycam() runs the command line program
// as a second process on the same directory. Both reach the same file, so one has to remove its
// camera before the other can use it.
class FlashDir : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        dir_ = port::makeTempDir("zy_flashdir_");
        ASSERT_FALSE(dir_.empty());
        file_ = dir_ + "/00001A28.flash";
    }
    void TearDown() override {
        EmuTest::TearDown();
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A failed plug is recorded but does not stop the test; the id is then normally still -1.
    int plug() {
        zyemu_camera cfg{0x00001A28, fourCC("CAM0"), ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, file_.c_str()};
        int id = -1;
        EXPECT_EQ(zyemu_add_camera(&cfg, &id), 0);
        return id;
    }
    // zycam in a process of its own, its default camera kept in the same directory.
    int zycam(const std::string &args, std::string *out) {
        // The child inherits this process's environment. An existing ZYEMU_CAMERAS could replace
        // the default camera, so it is cleared, and the flash directory is set only for the
        // duration of the run.
        port::unsetEnv("ZYEMU_CAMERAS");
        port::setEnv("ZYEMU_FLASH_DIR", dir_.c_str());
        int code = port::runCommand(port::shellQuote(ZYCAM_EXE) + " " + args + " 2>&1", out);
        port::unsetEnv("ZYEMU_FLASH_DIR");
        return code;
    }
    std::string dir_, file_;
};

TEST_F(FlashDir, SecondProcessIsRefusedWhileTheFirstHoldsTheCameraAndBothWritesStay) {
    int id = plug();
    const std::string host = dir_ + "/b.xml";
    std::ofstream(host, std::ios::binary) << "<b/>";
    std::string out;
    EXPECT_NE(zycam("file put 2 " + port::shellQuote(host), &out), 0) << out;
    const char ours[4] = {'o', 'u', 'r', 's'};
    // This address is apart from 0x830000, where file 2 is read back below. If the refused process
    // had saved its own copy of the flash, or the later one had started from old content, these
    // four bytes would be lost.
    ASSERT_EQ(zyemu_flash_write(id, 0x8F0000, ours, 4), 0);
    // Unplugged: saved, and the file is free for the next process.
    ASSERT_EQ(zyemu_remove_camera(id), 0);
    out.clear();
    EXPECT_EQ(zycam("file put 2 " + port::shellQuote(host), &out), 0) << out;
    id = plug();
    char back[4] = {};
    ASSERT_EQ(zyemu_flash_read(id, 0x8F0000, back, 4), 0);
    EXPECT_EQ(std::string(back, 4), "ours");
    ASSERT_EQ(zyemu_flash_read(id, 0x830000, back, 4), 0);
    EXPECT_EQ(std::string(back, 4), "<b/>");
}

// A camera refused because of its flash file says why, once, before the application's "no camera".
TEST_F(FlashDir, ACameraRefusedForItsFlashFileSaysWhy) {
    plug();
    std::string out;
    EXPECT_EQ(zycam("list", &out), 1) << out;
    const std::string held = "zyemu: camera 00001A28: its flash file " + file_ + " is held by process " +
                             std::to_string(port::processId()) + "; the camera is refused\n";
    EXPECT_NE(out.find(held), std::string::npos) << out;
    EXPECT_EQ(out.find("zyemu:"), out.rfind("zyemu:")) << out;
    // A directory that cannot hold the lock file: here a plain file where it should be.
    const std::string not_dir = dir_ + "/plain";
    std::ofstream(not_dir) << "x";
    port::setEnv("ZYEMU_FLASH_DIR", not_dir.c_str());
    out.clear();
    const int code = port::runCommand(port::shellQuote(ZYCAM_EXE) + " list 2>&1", &out);
    port::unsetEnv("ZYEMU_FLASH_DIR");
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("zyemu: camera 00001A28: its flash file " + not_dir + "/00001A28.flash cannot be written (" +
                       not_dir + "/00001A28.flash.lock"),
              std::string::npos)
        << out;
}

TEST_F(FlashDir, SaveLeftHalfWayByAKilledProcessIsRemoved) {
    for (const char *name : {"/00001A28.flash.tmp.424242", "/00001A29.flash.tmp.7"})
        std::ofstream(dir_ + name, std::ios::binary) << "half";
    plug();
    EXPECT_FALSE(port::fileExists(dir_ + "/00001A28.flash.tmp.424242"));
    EXPECT_TRUE(port::fileExists(dir_ + "/00001A29.flash.tmp.7"));  // another camera's
    EXPECT_TRUE(port::fileExists(file_));
}

#if !defined(_WIN32)
// Under a file size limit the flash image fits but its save's temporary copy does not, as on a
// disk with room for one image: the put fails, and the file keeps what was saved before.
TEST_F(FlashDir, AFlashFileWriteThatCannotBeSavedFailsAndKeepsTheSavedImage) {
    const std::string host = dir_ + "/host.txt", back = dir_ + "/back.txt";
    std::ofstream(host, std::ios::binary) << "old";
    std::string out;
    ASSERT_EQ(zycam("file put 4 " + port::shellQuote(host), &out), 0) << out;
    std::ofstream(host, std::ios::binary) << "new";
    out.clear();
    const std::string limited = "sh -c " + port::shellQuote("trap '' XFSZ; ulimit -f 2048; exec " +
                                                            port::shellQuote(ZYCAM_EXE) + " file put 4 " + host);
    port::setEnv("ZYEMU_FLASH_DIR", dir_.c_str());
    const int code = port::runCommand(limited + " 2>&1", &out);
    port::unsetEnv("ZYEMU_FLASH_DIR");
    EXPECT_EQ(code, 1) << out;
    EXPECT_EQ(out.find("wrote flash file"), std::string::npos) << out;
    EXPECT_NE(out.find("zyemu: camera 00001A28: its flash could not be saved in " + file_), std::string::npos) << out;
    EXPECT_NE(out.find("zycam: the emulated camera's flash file could not be written"), std::string::npos) << out;
    out.clear();
    ASSERT_EQ(zycam("file get 4 " + port::shellQuote(back), &out), 0) << out;
    std::ifstream in(back, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}
#endif

}  // namespace
