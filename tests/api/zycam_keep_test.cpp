// zycam's parameter verbs: standard names, ranges in params and refusals, userset save, settings files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>

#include "Portable.h"
#include "ZycamRun.h"

namespace {

// Runs the zycam tool and checks its exit code and printed text for reading, setting and listing
// parameters and for saving and loading user sets and settings files. Exit code 1 stands for a
// request that was refused, 2 for a user set number that is not accepted. Calls that must see the
// same saved user set are given the same directory. readAll fetches the files the tool wrote; one
// that cannot be opened reads as empty, so the text searches after it fail.
std::string readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(ZycamKeep, StandardNamesAndRefusalsThatSayWhatIsAccepted) {
    ToolRun get = zycam("get Width DeviceClockFrequency gain");
    EXPECT_EQ(get.code, 0) << get.out;
    // Lines follow the order of the arguments and repeat the names as typed. The standard name
    // gives the clock in Hz, where freq reads 240.
    EXPECT_NE(get.out.find("Width=5120\nDeviceClockFrequency=240000000\ngain=32\n"), std::string::npos) << get.out;
    ToolRun set = zycam("set Width=1024 ExposureTime=2000");
    EXPECT_EQ(set.code, 0) << set.out;
    // The text stops at the equals sign, which leaves the exposure time actually reached open.
    EXPECT_NE(set.out.find("Width=1024\nExposureTime="), std::string::npos) << set.out;
    // 1001 is 62 x 16 + 9, so it lies within the range but off the step of 16.
    ToolRun refused = zycam("set width=1001");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out.find("width: status 38 (ZY_STATUS_REQUEST_FAILED)"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("width must be a multiple of 16 between 16 and 5120 - offsetX"), std::string::npos)
        << refused.out;
    ToolRun lens = zycam("get LensFNumber");
    EXPECT_EQ(lens.code, 1);
    EXPECT_NE(lens.out.find("status 115"), std::string::npos) << lens.out;
}

TEST(ZycamKeep, ParamsLongShowsGroupsUnitsAndWhatIsAllowedNow) {
    ToolRun r = zycam("params --long");
    EXPECT_EQ(r.code, 0) << r.out;
    // Fragments are searched for, not whole lines, so column widths may change. The line breaks
    // around Lens require a heading that stands alone.
    for (const char *text : {"ImageFormat\n", "\nLens\n", "5120 px", "16 .. 5120 step 16", "OffsetX", "240 MHz",
                             "0 Off, 1 On", "(command)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    ToolRun json = zycam("params --json");
    // [^}]* cannot cross a closing brace, which keeps the match inside the width entry.
    // Indentation is free, but the order of the keys is fixed.
    const std::regex width(R"("name": "width",[^}]*"unit": "px",\s*"group": "ImageFormat",\s*"standard_name": "Width",)"
                           R"(\s*"range": \{\s*"min": 16,\s*"max": 5120,\s*"inc": 16\s*\})");
    EXPECT_TRUE(std::regex_search(json.out, width)) << json.out;
}

TEST(ZycamKeep, UsersetSaveWritesAFileTheLoadReads) {
    std::string dir = port::makeTempDir("zycam_keep");
    ASSERT_FALSE(dir.empty());
    ToolRun save = zycam("userset save 2", dir);
    EXPECT_EQ(save.code, 0) << save.out;
    EXPECT_NE(save.out.find("user set 2 saved"), std::string::npos) << save.out;
    ToolRun get = zycam("file get 2 " + dir + "/set2.xml", dir);
    ASSERT_EQ(get.code, 0) << get.out;
    std::string xml = readAll(dir + "/set2.xml");
    for (const char *text : {"<name>Gain</name>\n\t\t\t<value>32</value>", "<name>Width</name>", "<name>Freq</name>",
                             "<name>TriggerSelector</name>"})
        EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;
    ToolRun load = zycam("userset load 2", dir);
    EXPECT_EQ(load.code, 0) << load.out;
    EXPECT_EQ(zycam("userset save 4", dir).code, 2);
    port::removeDir(dir);
}

TEST(ZycamKeep, SettingsSaveAndABadFileRefusedWithItsLine) {
    std::string dir = port::makeTempDir("zycam_settings");
    ASSERT_FALSE(dir.empty());
    std::string file = dir + "/cam.json";
    ToolRun save = zycam("settings save " + file);
    ASSERT_EQ(save.code, 0) << save.out;
    std::string text = readAll(file);
    EXPECT_NE(text.find("{\"name\": \"gain\", \"value\": 32}"), std::string::npos) << text;
    ToolRun load = zycam("settings load " + file);
    EXPECT_EQ(load.code, 0) << load.out;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // zycam reads it.
    std::ofstream(file, std::ios::binary) << "{\"parameters\": [\n  {\"name\": \"gain\", \"value\": 40},\n"
                                              "  {\"name\": \"GainRaw\", \"value\": 99}\n]}\n";
    ToolRun bad = zycam("settings load " + file);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.out.find(file + ":3: gain: out of range"), std::string::npos) << bad.out;
    std::remove(file.c_str());
    port::removeDir(dir);
}

}  // namespace
