// Kept settings: a user set saved by the client layer and loaded by the library, and settings files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "EmuCameras.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/Persist.h"

namespace {

// Checks that settings can be stored and brought back, through user sets in the camera's flash and
// through JSON settings files. Most tests follow one path: changeEverything moves the camera to
// the values for one k, userSetValues takes a snapshot, a save follows, another k moves the camera
// away, and the load must give the snapshot back. Others cut a save short or feed in a bad file
// and check that the earlier values stand. id_ tells the emulator whose flash should fail.
class ClientPersist : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        id_ = plugCamera(0x00001A28, "CAM0");
    }
    int id_ = -1;
};

// Values of every user set feature the library can read back, the selected ones per line and trigger.
std::map<std::string, std::string> userSetValues(zy::Device &d) {
    std::map<std::string, std::string> v;
    // The key is separate from the name because a selected parameter is read once per line or
    // trigger, giving keys such as trigger_mode[3].
    auto read = [&](const std::string &key, const char *name) {
        std::string text;
        EXPECT_EQ(d.readText(name, &text), ZY_STATUS_OK) << name;
        v[key] = text;
    };
    for (const char *n : {"exposure", "frame_overhead_time", "gain", "freq", "acquisition_frame_count",
                          "black_level_offset", "width", "height", "offsetX", "offsetY", "output_mode",
                          "user_output_selector", "user_output_value_all", "user_output_value_all_mask",
                          "device_temperature_selector", "io_line_selector", "trigger_selector"})
        read(n, n);
    // The loops below move both selectors, so their values are kept here and put back at the end;
    // taking a snapshot leaves the camera as it was.
    std::string line, trigger;
    d.readText("io_line_selector", &line);
    d.readText("trigger_selector", &trigger);
    for (int i = 0; i < 12; ++i) {
        // The io_line parameters show the selected line only, so the selector has to move before
        // each group of reads.
        d.setInt("io_line_selector", i);
        for (const char *n : {"io_line_mode", "io_line_inverter", "io_line_source"})
            read(std::string(n) + "[" + std::to_string(i) + "]", n);
    }
    for (int i = 0; i < 13; ++i) {
        d.setInt("trigger_selector", i);
        for (const char *n : {"trigger_mode", "trigger_source", "trigger_activator", "trigger_overlap"})
            read(std::string(n) + "[" + std::to_string(i) + "]", n);
    }
    d.writeText("io_line_selector", line);
    d.writeText("trigger_selector", trigger);
    return v;
}

// Changes every value userSetValues reads to another one the camera takes.
void changeEverything(zy::Device &d, int k) {
    d.setFloat("freq", k % 2 ? 200.0f : 300.0f);
    d.setInt("frame_overhead_time", 20 + k);
    // The exposure's range depends on the clock, so freq is written before it.
    d.setInt("exposure", 3000 + 100 * k);
    d.setInt("gain", 40 + k);
    d.setInt("acquisition_frame_count", 5 + k);
    d.setInt("black_level_offset", 1000 + k);
    // The largest width is 5120 - offsetX, so an offset left from an earlier call could refuse the
    // new size. Offsets go to 0, then the size is set, then the new offsets: k = 1 gives 1280 x
    // 514 at 160, 34.
    d.setInt("offsetX", 0);
    d.setInt("offsetY", 0);
    d.setInt("width", 1024 + 256 * k);
    d.setInt("height", 512 + 2 * k);
    d.setInt("offsetX", 160);
    d.setInt("offsetY", 33 + k);
    d.setInt("output_mode", k % 2);
    for (int i = 0; i < 12; ++i) {
        d.setInt("io_line_selector", i);
        d.setInt("io_line_mode", (i + k) % 2);
        d.setInt("io_line_inverter", (i + k + 1) % 2);
        d.setInt("io_line_source", (i * 3 + k) % 32);
    }
    for (int i = 0; i < 13; ++i) {
        d.setInt("trigger_selector", i);
        // The remainders keep each value within its range: trigger 12 with k = 3 gets mode 1,
        // source 15, activator 7 and overlap 3.
        d.setInt("trigger_mode", (i + k) % 2);
        d.setInt("trigger_source", (i + k) % 16);
        d.setInt("trigger_activator", (i + k) % 8);
        d.setInt("trigger_overlap", (i + k) % 4);
    }
    // Has to follow the loops, which leave the selectors on their last entries. The selectors are
    // part of the snapshot too, so they also vary with k: 6 and 8 for k = 1.
    d.setInt("io_line_selector", (5 + k) % 12);
    d.setInt("trigger_selector", (7 + k) % 13);
    // The mask is opened to all 16 bits first, so that one left by an earlier call cannot hold
    // back bits of the value. The mask that stays is set afterwards: k = 1 ends with value 0x1235
    // and mask 0x0F10.
    d.setInt("user_output_value_all_mask", 0xFFFF);
    d.setInt("user_output_value_all", 0x1234 + k);
    d.setInt("user_output_value_all_mask", 0x0F0F + k);
    d.setInt("user_output_selector", (3 + k) % 16);
    d.setInt("device_temperature_selector", k % 2);
}

// The load acts on the selected set, so the selector comes first. It stays on n afterwards, which
// does not disturb the comparisons because userSetValues does not read it.
void loadUserSet(zy::Device &d, int n) {
    d.setInt("user_set_selector", n);
    d.setInt("user_set_load", 0);
}

TEST_F(ClientPersist, ALoadAfterASaveGivesBackEveryUserSetFeature) {
    zy::Device d(0);
    changeEverything(d, 1);
    std::map<std::string, std::string> saved = userSetValues(d);
    zy::saveUserSet(d, 2);
    changeEverything(d, 2);
    // If the second change had left everything as it was, the comparison after the load would
    // prove nothing.
    ASSERT_NE(userSetValues(d), saved);
    loadUserSet(d, 2);
    std::map<std::string, std::string> loaded = userSetValues(d);
    // Compared key by key so that a failure names its feature; a key missing from loaded reads as
    // an empty text.
    for (const auto &kv : saved) EXPECT_EQ(loaded[kv.first], kv.second) << kv.first;
    // Every feature the file names is one the user set layer knows.
    std::string text = zy::userSetText(d);
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    for (size_t at = text.find("<name>"); at != std::string::npos; at = text.find("<name>", at + 1)) {
        // The feature starts 6 characters on, after "<name>". For "<name>Gain</name>" at 0, the
        // end tag is at 10, so the length is 10 - 0 - 6 = 4.
        std::string feature = text.substr(at + 6, text.find("</name>", at) - at - 6);
        bool known = false;
        for (size_t i = 0; i < count; ++i) known = known || feature == all[i].user_set_feature;
        EXPECT_TRUE(known) << feature;
    }
}

TEST_F(ClientPersist, AUserSetSurvivesTheDeviceBeingOpenedAgain) {
    {
        // The inner block closes this device before the same camera is opened again.
        zy::Device d(0);
        d.setInt("gain", 50);
        zy::saveUserSet(d, 0);
    }
    // Device initialisation loads user set 0.
    zy::Device again(0);
    EXPECT_EQ(again.getInt("gain"), 50);
    EXPECT_THROW(zy::saveUserSet(again, 4), std::invalid_argument);
}

TEST_F(ClientPersist, ACutWriteKeepsThePreviousSet) {
    zy::Device d(0);
    changeEverything(d, 1);
    std::map<std::string, std::string> first = userSetValues(d);
    zy::saveUserSet(d, 1);
    // The new set's write fails at a programmed page of the table or of the file; the writes after it work.
    for (uint32_t after : {2u, 400u, 1000u, 2000u, 3000u}) {
        SCOPED_TRACE("cut after " + std::to_string(after) + " pages");
        changeEverything(d, 2);
        ASSERT_EQ(zyemu_flash_fail(id_, ZYEMU_FLASH_PROGRAM, after, 1), 0);
        // The throw also shows that the save really reached the failing page; a save needing fewer
        // pages would pass and fail the test here.
        EXPECT_THROW(zy::saveUserSet(d, 1), zy::Error);
        ASSERT_EQ(zyemu_flash_fail(id_, ZYEMU_FLASH_PROGRAM, 0, 0), 0);
        // A third set of values, neither the saved one (k = 1) nor the one whose save was cut (k =
        // 2), so what the load gives back can only come from the flash.
        changeEverything(d, 3);
        loadUserSet(d, 1);
        std::map<std::string, std::string> loaded = userSetValues(d);
        for (const auto &kv : first) EXPECT_EQ(loaded[kv.first], kv.second) << kv.first;
    }
}

std::string writeFile(const std::string &name, const std::string &text) {
    // ctest runs each test once at a time: its name keeps its files apart.
    std::string path = ::testing::TempDir() + "settings_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    // Binary mode writes the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST_F(ClientPersist, ASettingsFileGivesBackEveryValue) {
    zy::Device d(0);
    changeEverything(d, 1);
    std::map<std::string, std::string> saved = userSetValues(d);
    std::string path = writeFile("all.json", "");
    zy::saveSettings(d, path);
    changeEverything(d, 2);
    zy::loadSettings(d, path);
    std::map<std::string, std::string> loaded = userSetValues(d);
    for (const auto &kv : saved) EXPECT_EQ(loaded[kv.first], kv.second) << kv.first;
    // The same state has to give the same text; the bad file test relies on this to see that
    // nothing changed.
    EXPECT_EQ(zy::settingsJson(d), zy::settingsJson(d));
    std::remove(path.c_str());
}

TEST_F(ClientPersist, TheWindowIsAppliedInAnOrderThatWorks) {
    zy::Device d(0);
    d.setInt("width", 5120);
    // Two lines allow only widths in steps of 128, and 1008 is 7 * 128 + 112, so the height has to
    // grow before the width can shrink. The offset comes last: 1008 + 4096 = 5104 fits in 5120.
    d.setInt("height", 2);
    // From any order in the file: the offset needs the smaller width, the width the larger height.
    zy::applySettingsJson(d, "{\"parameters\": [\n"
                             "  {\"name\": \"OffsetX\", \"value\": 4096},\n"
                             "  {\"name\": \"width\", \"value\": 1008},\n"
                             "  {\"name\": \"height\", \"value\": 3840}\n]}\n");
    EXPECT_EQ(d.getInt("width"), 1008);
    EXPECT_EQ(d.getInt("height"), 3840);
    EXPECT_EQ(d.getInt("offsetX"), 4096);
}

TEST_F(ClientPersist, ABadSettingsFileIsRefusedWithItsLineAndChangesNothing) {
    zy::Device d(0);
    changeEverything(d, 1);
    // The gain is 41 at this point, so a 20 left behind by one of the cases would show in the
    // comparison.
    const std::string before = zy::settingsJson(d);
    struct Case {
        const char *text;
        int line;
        const char *says;
    } cases[] = {
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": 20},\n {\"name\": \"no_such\", \"value\": 1}\n]}", 3,
         "no_such: no such parameter"},
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": \"high\"}\n]}", 2, "gain: the value is a number"},
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": 20},\n\n {\"name\": \"width\", \"value\": 1001}\n]}", 4,
         "width: out of range"},
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": 99}\n]}", 2, "gain: out of range: gain must be"},
        {"{\"parameters\": [\n {\"name\": \"exposure\", \"value\": 1.5}\n]}", 2, "the value is an integer"},
        {"{\"parameters\": [\n {\"name\": \"nvmem_file_read_name\", \"value\": \"/tmp/x\"}\n]}", 2,
         "not a setting a file may change"},
        {"{\"parameters\": [\n {\"name\": \"device_serial_number\", \"value\": 1}\n]}", 2, "not a setting"},
        {"{\"parameters\": [\n {\"name\": \"gain\" \"value\": 20}\n]}", 2, "'}' is expected"},
        // Within range at the clock now, not at the file's own clock.
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": 20},\n {\"name\": \"exposure\", \"value\": 2000000},\n"
         " {\"name\": \"freq\", \"value\": 480}\n]}",
         3, "exposure: out of range"},
        // Refused by the library after the gain was written (no lens control here): the gain is put back.
        {"{\"parameters\": [\n {\"name\": \"gain\", \"value\": 20},\n {\"name\": \"lc_fstop_val\", \"value\": 4.0}\n]}",
         3, "lc_fstop_val: status 115"},
    };
    for (const Case &c : cases) {
        try {
            zy::applySettingsJson(d, c.text);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const zy::SettingsError &e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // Runs after each case, also where the refusal came only once an earlier entry had been
        // written.
        EXPECT_EQ(zy::settingsJson(d), before) << c.text;
    }
    std::string path = writeFile("bad.json", cases[0].text);
    try {
        zy::loadSettings(d, path);
        ADD_FAILURE() << "taken";
    } catch (const zy::SettingsError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ":3: ", 0), 0u) << e.what();
    }
    std::remove(path.c_str());
}

}  // namespace
