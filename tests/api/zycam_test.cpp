// zycam's verbs against the emulated camera: output, exit codes, saved images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Portable.h"

namespace {

struct ToolRun {
    int code = -1;
    std::string out;
};

ToolRun zycam(const std::string &args) {
    // The tool's default machine, whatever the test's environment configures.
    port::unsetEnv("ZYEMU_CAMERAS");
    port::unsetEnv("ZYEMU_FLASH_DIR");
    ToolRun r;
    r.code = port::runCommand(port::shellQuote(ZYCAM_EXE) + " " + args + " 2>&1", &r.out);
    return r;
}

std::string tempDir(const char *name) {
    std::string d = ::testing::TempDir() + "zycam_" + name + "_" + std::to_string(port::processId());
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
    EXPECT_TRUE(std::filesystem::create_directories(d, ec)) << d << ": " << ec.message();
    return d;
}

// Reads a binary PGM of 16-bit samples.
bool readPgm(const std::string &path, uint32_t *w, uint32_t *h, std::vector<uint16_t> *px) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    uint32_t maxval = 0;
    if (!(f >> magic >> *w >> *h >> maxval) || magic != "P5" || maxval != 4095) return false;
    f.get();
    px->resize(static_cast<size_t>(*w) * *h);
    for (uint16_t &v : *px) {
        int hi = f.get(), lo = f.get();
        if (lo < 0) return false;
        v = static_cast<uint16_t>((hi << 8) | lo);
    }
    return true;
}

TEST(Zycam, ListAndInfoShowTheDefaultCamera) {
    ToolRun list = zycam("list");
    EXPECT_EQ(list.code, 0) << list.out;
    EXPECT_NE(list.out.find("0     00001A28   CAM0"), std::string::npos) << list.out;
    ToolRun info = zycam("info 0");
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find("serial number      00001A28"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("width              5120"), std::string::npos) << info.out;
}

TEST(Zycam, GetSetAndTheirFailures) {
    ToolRun get = zycam("get gain freq");
    EXPECT_EQ(get.code, 0) << get.out;
    EXPECT_NE(get.out.find("gain=32\n"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("freq=240\n"), std::string::npos) << get.out;
    ToolRun set = zycam("set width=2048 gain=40");
    EXPECT_EQ(set.code, 0) << set.out;
    EXPECT_NE(set.out.find("width=2048\n"), std::string::npos) << set.out;
    ToolRun unknown = zycam("get no_such_parameter");
    EXPECT_EQ(unknown.code, 1);
    EXPECT_NE(unknown.out.find("status 100 (ZY_STATUS_UNKNOWN_NAME)"), std::string::npos) << unknown.out;
    ToolRun readonly = zycam("set device_model_name=x");
    EXPECT_EQ(readonly.code, 1);
    EXPECT_NE(readonly.out.find("status 109 (ZY_STATUS_READ_ONLY)"), std::string::npos) << readonly.out;
    ToolRun nocam = zycam("--camera 7 get gain");
    EXPECT_NE(nocam.code, 0);
    ToolRun byid = zycam("--camera CAM0 get gain");
    EXPECT_EQ(byid.code, 0) << byid.out;
}

TEST(Zycam, GrabSavesTheTestImageRamp) {
    std::string dir = tempDir("ramp");
    ToolRun grab = zycam("grab -n 2 -o " + dir + " --format pgm width=1024 height=64 test_image=1");
    ASSERT_EQ(grab.code, 0) << grab.out;
    EXPECT_NE(grab.out.find("frames received    2 (2 saved"), std::string::npos) << grab.out;
    uint32_t w = 0, h = 0;
    std::vector<uint16_t> px;
    ASSERT_TRUE(readPgm(dir + "/frame_0002.pgm", &w, &h, &px));
    ASSERT_EQ(w, 1024u);
    ASSERT_EQ(h, 64u);
    size_t wrong = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) wrong += px[y * w + x] != ((x + y) & 0xFFFu);
    EXPECT_EQ(wrong, 0u);
}

TEST(Zycam, GrabRespondsToExposure) {
    std::string dir = tempDir("exposure");
    double mean[2] = {};
    const char *exposures[2] = {"500", "2000"};
    for (int i = 0; i < 2; ++i) {
        ToolRun grab = zycam("grab -n 1 -o " + dir + " --format pgm width=1024 height=64 exposure=" + exposures[i]);
        ASSERT_EQ(grab.code, 0) << grab.out;
        uint32_t w = 0, h = 0;
        std::vector<uint16_t> px;
        ASSERT_TRUE(readPgm(dir + "/frame_0001.pgm", &w, &h, &px));
        for (uint16_t v : px) mean[i] += v;
        mean[i] /= px.size();
    }
    EXPECT_GT(mean[1], mean[0] * 1.5);
}

TEST(Zycam, FlashFileRoundTripThroughAHostFile) {
    std::string dir = tempDir("file");
    ToolRun get = zycam("file get 0 " + dir + "/userset0.xml");
    ASSERT_EQ(get.code, 0) << get.out;
    std::ifstream f(dir + "/userset0.xml");
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_NE(text.str().find("<name>Exposure</name>"), std::string::npos) << text.str();
    ToolRun missing = zycam("file put 4 " + dir + "/does_not_exist");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("status 210"), std::string::npos) << missing.out;
    ToolRun userset = zycam("userset load 0");
    EXPECT_EQ(userset.code, 0) << userset.out;
}

TEST(Zycam, UsageAndUnknownVerbs) {
    EXPECT_EQ(zycam("--help").code, 0);
    EXPECT_EQ(zycam("frobnicate").code, 2);
    EXPECT_EQ(zycam("grab --format jpeg").code, 2);
}

}  // namespace
