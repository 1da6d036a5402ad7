// ZYEMU_CAMERAS and ZYEMU_FLASH_DIR, and the machine a process gets by default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Config.h"
#include "EmuCameras.h"
#include "Machine.h"
#include "Platform/Platform.h"
#include "Portable.h"

namespace {

using zyemu::CameraConfig;

// Checks how camera text from the environment becomes settings, and which cameras a process then
// finds. The parser is tested directly with a table of texts and expected results. The
// default-machine tests run helpers in a child process that set the environment first, then touch
// the machine, and report through their exit code.
struct ParseCase {
    const char *text;
    size_t cameras;
    size_t errors;
    uint32_t serial;  // of the last camera
    uint32_t user;
    uint32_t sensor;
    uint32_t lens;
};

TEST(CameraList, ParsesKeysAndIgnoresBadCameras) {
    // User IDs hold their characters with the first in the top byte, so CAM0 is 0x43414D30. A bad
    // camera costs one error and only itself: in "serial=0x1A28;sensor=cmv4000" the first part is
    // kept and the second dropped, giving one camera and one error.
    const ParseCase cases[] = {
        {"sensor=cmv20000,serial=0x00001A28,user=CAM0,lens=none", 1, 0, 0x1A28, 0x43414D30, 1, 0},
        {"sensor=cmv20000,serial=0x00001A28,user=CAM0,lens=none;sensor=4096,serial=0x00101A26,user=CAM1,lens=zoom", 2,
         0, 0x00101A26, 0x43414D31, 2, 2},
        {"serial=42", 1, 0, 42, 0x43414D30, 1, 0},             // keys are optional
        {" lens = prime ; ", 1, 0, 0x1A28, 0x43414D30, 1, 1},  // spaces and empty parts
        {"user=AB", 1, 0, 0x1A28, 0x41420000, 1, 0},           // short ID padded with zero bytes
        {"sensor=none", 1, 0, 0x1A28, 0x43414D30, 0, 0},
        {"serial=0x1A28;sensor=cmv4000", 1, 1, 0x1A28, 0x43414D30, 1, 0},
        {"serial=0x1FFFFFFFF", 0, 1, 0, 0, 0, 0},  // too large
        {"serial=-1", 0, 1, 0, 0, 0, 0},
        {"serial=12ab", 0, 1, 0, 0, 0, 0},
        {"user=CAMERA", 0, 1, 0, 0, 0, 0},
        {"lens=tele", 0, 1, 0, 0, 0, 0},
        {"colour=red", 0, 1, 0, 0, 0, 0},
        {"serial", 0, 1, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const ParseCase &c : cases) {
        std::vector<std::string> errors;
        auto list = zyemu::parseCameraList(c.text, &errors);
        ASSERT_EQ(list.size(), c.cameras) << c.text;
        EXPECT_EQ(errors.size(), c.errors) << c.text;
        // An empty list has no last element, so back() must not be reached.
        if (c.cameras == 0) continue;
        const CameraConfig &last = list.back();
        EXPECT_EQ(last.serial_number, c.serial) << c.text;
        EXPECT_EQ(last.user_id, c.user) << c.text;
        EXPECT_EQ(last.sensor, c.sensor) << c.text;
        EXPECT_EQ(last.lens, c.lens) << c.text;
        EXPECT_TRUE(last.flash_file.empty()) << c.text;
    }
}

TEST(CameraList, FlashFileIsNamedAfterTheSerialNumber) {
    // The name is the serial number as eight upper-case hex digits, padded with zeros, and a slash
    // already at the end of the directory is not doubled.
    EXPECT_EQ(zyemu::flashFileFor("/var/zy", 0x1A28), "/var/zy/00001A28.flash");
    EXPECT_EQ(zyemu::flashFileFor("/var/zy/", 0xABCDEF01), "/var/zy/ABCDEF01.flash");
}

// The default machine is built once per process, so these run in a child
// process of their own (gtest's death-test machinery), with a fresh machine.
uint32_t enumerate(std::vector<uint32_t> *serials) {
    auto list = zyemu::Machine::instance().cameras();
    for (auto &c : list) {
        std::lock_guard<zyemu::BoardLock> g(c->board().lock());
        // The register holds the serial number with its bytes reversed: 0x281A0000 there is
        // 0x00001A28 here.
        serials->push_back(__builtin_bswap32(c->board().peek(10)));
    }
    return static_cast<uint32_t>(list.size());
}

void defaultMachine() {
    // Both variables must be gone before the first use of the machine, or settings inherited from
    // the parent process would decide which cameras it gets.
    port::unsetEnv("ZYEMU_CAMERAS");
    port::unsetEnv("ZYEMU_FLASH_DIR");
    std::vector<uint32_t> serials;
    if (enumerate(&serials) != 1 || serials[0] != 0x00001A28) std::exit(1);
    auto cam = zyemu::Machine::instance().cameras()[0];
    if (cam->config().user_id != 0x43414D30 || cam->config().sensor != ZYEMU_SENSOR_CMV20000 ||
        cam->config().lens != ZYEMU_LENS_NONE || !cam->config().flash_file.empty())
        std::exit(2);
    std::exit(0);
}

void configuredMachine() {
    // Three cameras are listed, but the one with the unknown lens is dropped, so the serial ending
    // in 1A26 comes second.
    port::setEnv("ZYEMU_CAMERAS", "serial=0x00001A28,user=CAM0;lens=fisheye;sensor=4096,serial=0x00101A26,user=CAM1");
    std::string dir = port::makeTempDir("zyemu_default_");
    if (dir.empty()) std::exit(3);
    port::setEnv("ZYEMU_FLASH_DIR", dir.c_str());
    std::vector<uint32_t> serials;
    // This first use builds the machine, so both variables have to be set by now.
    uint32_t n = enumerate(&serials);
    std::string file = dir + "/00101A26.flash";
    // Noted before the cleanup below removes the file, and judged only afterwards so that a failed
    // check still cleans up.
    bool have_file = port::fileExists(file);
    zyemu_reset();
    std::remove(file.c_str());
    std::remove((dir + "/00001A28.flash").c_str());
    port::removeDir(dir);
    if (n != 2 || serials[1] != 0x00101A26) std::exit(1);
    if (!have_file) std::exit(2);
    std::exit(0);
}

void resetDisablesTheDefault() {
    port::unsetEnv("ZYEMU_CAMERAS");
    // With no camera list set, a first use would give one camera; after this reset it must give
    // none.
    zyemu_reset();
    std::vector<uint32_t> serials;
    std::exit(enumerate(&serials) == 0 ? 0 : 1);
}

TEST(DefaultMachine, OneCmv20000CameraWhenNothingIsSet) {
    // In this style the child runs the test binary afresh instead of carrying on from a fork, so
    // no machine built by an earlier test is inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(defaultMachine(), ::testing::ExitedWithCode(0), "");
}

TEST(DefaultMachine, CamerasFromTheEnvironmentWithFlashFiles) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last argument is a pattern that the child's error output must match, so the dropped
    // camera has to be reported as well.
    EXPECT_EXIT(configuredMachine(), ::testing::ExitedWithCode(0), "camera \"lens=fisheye\" ignored");
}

TEST(DefaultMachine, ResetBeforeFirstUseLeavesTheMachineEmpty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(resetDisablesTheDefault(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
