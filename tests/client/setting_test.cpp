// NAME=VALUE settings: how the text splits, and how the value is written through the device.
#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/Setting.h"

namespace {

// Checks the text split on its own with a table of inputs, then applies already split settings to
// an open device on an emulated camera. Accepted writes are read back through the device's typed
// getters, while refused ones are judged by the status they return. The device test runs in order:
// its later checks rely on the width set first and, at the end, on the device being closed.
TEST(ClientSetting, SplitsAtTheFirstEqualsSign) {
    struct Case {
        const char *text;
        bool ok;
        const char *name, *value;
    } cases[] = {
        {"gain=40", true, "gain", "40"},
        {"a=b=c", true, "a", "b=c"},
        {"gain=", true, "gain", ""},
        {" gain = 3", true, " gain ", " 3"},  // no trimming: a front end trims where its syntax wants it
        {"gain", false, "", ""},
        {"=5", false, "", ""},
        {"=", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case &c : cases) {
        zy::Setting s;
        ASSERT_EQ(zy::parseSetting(c.text, &s), c.ok) << c.text;
        // Refused texts are judged by the return value alone; the empty name and value in those
        // rows are never compared.
        if (!c.ok) continue;
        EXPECT_EQ(s.name, c.name) << c.text;
        EXPECT_EQ(s.value, c.value) << c.text;
    }
}

class ClientSettingDevice : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
    }
};

TEST_F(ClientSettingDevice, WritesTheValueInTheParametersType) {
    zy::Device d(0);
    EXPECT_EQ(zy::applySetting(d, {"width", "2048"}), ZY_STATUS_OK);
    EXPECT_EQ(d.getInt("width"), 2048);
    EXPECT_EQ(zy::applySetting(d, {"freq", "200"}), ZY_STATUS_OK);
    EXPECT_FLOAT_EQ(d.getFloat("freq"), 200.0f);
    struct Case {
        zy::Setting setting;
        uint32_t status;
    } failures[] = {
        {{"gain", "abc"}, ZY_STATUS_BAD_VALUE},     {{"gain", ""}, ZY_STATUS_BAD_VALUE},
        {{"width", "2=3"}, ZY_STATUS_BAD_VALUE},  // the value is everything after the first '='
        {{"no_such", "1"}, ZY_STATUS_UNKNOWN_NAME}, {{"device_model_name", "x"}, ZY_STATUS_READ_ONLY},
    };
    for (const Case &c : failures) EXPECT_EQ(zy::applySetting(d, c.setting), c.status) << c.setting.name;
    // The refused "2=3" must leave the earlier width in place: still 2048, not a 2 read from the
    // front of the text.
    EXPECT_EQ(d.getInt("width"), 2048);
    EXPECT_STREQ(zy::Error(ZY_STATUS_BAD_VALUE, "gain").what(),
                 "gain: status 101 (ZY_STATUS_BAD_VALUE): the value is out of range or not readable");
    // Closing comes last because the checks above need an open device. Afterwards even a
    // well-formed setting must be refused with a status.
    d.close();
    EXPECT_EQ(zy::applySetting(d, {"gain", "40"}), ZY_STATUS_BAD_ARGUMENT);
}

}  // namespace
