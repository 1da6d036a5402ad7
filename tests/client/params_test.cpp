// Standard names beside the library's, what a parameter allows now, and refusals that say it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "EmuCameras.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Device.h"
#include "zyclient/Range.h"
#include "zyclient/Setting.h"
#include "zyclient/StandardNames.h"

namespace {

// Checks that a parameter can be reached by the library's name or by a standard one, and that
// limits and refusal texts follow the camera's present state. Tests write under one spelling and
// read back under the other, with the catalogue supplying the names and scales for the widest of
// them. Two cameras are plugged: device 0 has the parameters under test, while device 1, with the
// 4096 sensor, lacks several and shows how that is answered.
class ClientParams : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
        plugCamera(0x00101A26, "CAM1", ZYEMU_SENSOR_4096);
    }
};

// A text that does not begin with a number gives 0, so this is for values already known to be
// numeric.
double number(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

TEST_F(ClientParams, EveryStandardNameReadsAndWritesItsParameter) {
    zy::Device d(0);
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; ++i) {
        const zy::ParamInfo &p = all[i];
        SCOPED_TRACE(std::string(p.name) + " / " + p.standard_name);
        ASSERT_NE(p.standard_name[0], '\0');
        EXPECT_TRUE(seen.insert(p.standard_name).second) << "standard name used twice";
        double scale = 0;
        // Compares addresses: the lookup has to return the catalogue's own entry, not an equal
        // one.
        EXPECT_EQ(zy::findAnyName(p.standard_name, &scale), &p);
        EXPECT_EQ(scale, p.standard_scale);
        if (!p.readable) continue;
        std::string library, standard;
        uint32_t a = d.readText(p.name, &library), b = zy::readAnyName(d, p.standard_name, &standard);
        EXPECT_EQ(a, b);
        // Both spellings were refused with the same status, so there is no value to compare.
        if (a != ZY_STATUS_OK) continue;
        if (p.standard_scale == 1) {
            EXPECT_EQ(standard, library);
        } else if (p.name != std::string("device_timestamp")) {  // the board's time moves between the reads
            // The tolerance is relative to the scaled value: a reading of 200000000 may be off by
            // 200.
            EXPECT_NEAR(number(standard), number(library) * p.standard_scale, 1e-6 * std::fabs(number(standard)));
        }
        // A value read under the standard name writes back under it and reads the same.
        if (!p.writable || p.command || p.host_path || p.hex || p.type == zy::ParamType::String) continue;
        if (p.name == std::string("device_temperature_selector") || p.group == std::string("Lens")) continue;
        EXPECT_EQ(zy::applySetting(d, {p.standard_name, standard}), ZY_STATUS_OK);
        std::string again;
        EXPECT_EQ(d.readText(p.name, &again), ZY_STATUS_OK);
        // The 1e-9 keeps some tolerance when the value is 0, where the relative part vanishes.
        EXPECT_NEAR(number(again), number(library), 1e-3 * std::fabs(number(library)) + 1e-9);
    }
}

TEST_F(ClientParams, StandardNamesConvertWhereTheUnitDiffers) {
    zy::Device d(0);
    EXPECT_EQ(zy::applySetting(d, {"ExposureTime", "2000"}), ZY_STATUS_OK);
    std::string a, b;
    EXPECT_EQ(d.readText("exposure", &a), ZY_STATUS_OK);
    EXPECT_EQ(zy::readAnyName(d, "ExposureTime", &b), ZY_STATUS_OK);
    EXPECT_EQ(a, b);
    // The camera holds the exposure as a whole number of counts, so the time read back may differ
    // a little from the one asked for; 1950 to 2050 passes.
    EXPECT_NEAR(number(a), 2000, 50);
    EXPECT_EQ(zy::applySetting(d, {"DeviceClockFrequency", "200000000"}), ZY_STATUS_OK);
    // The standard name counts in Hz and the library in MHz: 200000000 / 1e6 = 200.
    EXPECT_FLOAT_EQ(d.getFloat("freq"), 200.0f);
    EXPECT_EQ(zy::readAnyName(d, "DeviceClockFrequency", &a), ZY_STATUS_OK);
    EXPECT_EQ(a, "200000000");
    EXPECT_EQ(zy::applySetting(d, {"Width", "1024"}), ZY_STATUS_OK);
    EXPECT_EQ(d.getInt("width"), 1024);
    // The library's spelling is tried first; an unknown name reaches the library and is refused there.
    EXPECT_EQ(zy::applySetting(d, {"NoSuchFeature", "1"}), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(zy::applySetting(d, {"DeviceClockFrequency", "fast"}), ZY_STATUS_BAD_VALUE);
}

TEST_F(ClientParams, SettingsFromTextNeverReachAHostPath) {
    zy::Device d(0);
    const std::string path = ::testing::TempDir() + "host_path_setting_never_written";
    // A file left by an earlier run would make the check at the end fail for the wrong reason.
    std::remove(path.c_str());
    for (const char *name : {"nvmem_file_read_name", "nvmem_file_write_name", "FileReadToHost", "FileWriteFromHost"})
        EXPECT_EQ(zy::applySetting(d, {name, path}), ZY_STATUS_ACCESS_DENIED) << name;
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
}

TEST_F(ClientParams, AStandardNameTheModelLacksGetsTheLibrarysStatus) {
    zy::Device d(1);
    std::string text;
    for (const char *name : {"ExposureTime", "GainRaw", "FrameOverheadTime", "Width", "OffsetX"})
        EXPECT_EQ(zy::readAnyName(d, name, &text), ZY_STATUS_NOT_IMPLEMENTED) << name;
    // The name is in the catalogue, so the answer differs from the one for an unknown name, and a
    // write gets the same status as a read.
    EXPECT_EQ(zy::applySetting(d, {"OffsetX", "16"}), ZY_STATUS_NOT_IMPLEMENTED);
}

TEST_F(ClientParams, LimitsFollowTheCameraState) {
    zy::Device d(0);
    zy::Limits l;
    ASSERT_EQ(zy::currentLimits(d, "width", &l), ZY_STATUS_OK);
    EXPECT_EQ(l.min, 16);
    EXPECT_EQ(l.max, 5120);
    EXPECT_EQ(l.inc, 16);
    d.setInt("width", 4096);
    // The width goes down first: an offset of 1024 fits only beside a width of 4096 or less on a
    // sensor 5120 wide.
    d.setInt("offsetX", 1024);
    ASSERT_EQ(zy::currentLimits(d, "Width", &l), ZY_STATUS_OK);
    // 5120 - 1024 = 4096: the offset takes its share of the sensor's width. The offset's own limit
    // below mirrors it, 5120 - 4096 = 1024.
    EXPECT_EQ(l.max, 4096);
    ASSERT_EQ(zy::currentLimits(d, "offsetX", &l), ZY_STATUS_OK);
    EXPECT_EQ(l.max, 1024);
    // With two lines only widths of whole 128 columns keep the 1024-bit rule.
    d.setInt("height", 2);
    ASSERT_EQ(zy::currentLimits(d, "width", &l), ZY_STATUS_OK);
    EXPECT_EQ(l.inc, 128);
    EXPECT_EQ(l.min, 128);
    // 3968 is 31 * 128. 3984 is a multiple of 16 but lies 16 past that step, so it was a valid
    // width before the height dropped to 2.
    EXPECT_TRUE(zy::withinLimits(l, 3968));
    EXPECT_FALSE(zy::withinLimits(l, 3984));
    EXPECT_EQ(d.writeText("width", "3984"), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(d.writeText("width", "3968"), ZY_STATUS_OK);
    // The exposure's bounds are the count range at the clock and FOT now, and the library agrees.
    ASSERT_EQ(zy::currentLimits(d, "exposure", &l), ZY_STATUS_OK);
    // The exposure is written as an integer, so the bounds are cut to whole numbers; one below and
    // one above them must then be refused.
    for (double v : {l.min, l.max}) EXPECT_EQ(d.writeText("exposure", std::to_string(int(v))), ZY_STATUS_OK) << v;
    EXPECT_EQ(d.writeText("exposure", std::to_string(int(l.min) - 1)), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.writeText("exposure", std::to_string(int(l.max) + 1)), ZY_STATUS_BAD_ARGUMENT);
    // Scaled names give their bounds in their own unit.
    ASSERT_EQ(zy::currentLimits(d, "DeviceClockFrequency", &l), ZY_STATUS_OK);
    // The library's 120 to 480 MHz, times the scale of 1e6.
    EXPECT_EQ(l.min, 120e6);
    EXPECT_EQ(l.max, 480e6);
    EXPECT_EQ(zy::currentLimits(d, "device_model_name", &l), ZY_STATUS_UNKNOWN_NAME);
    zy::Device m4096(1);
    EXPECT_EQ(zy::currentLimits(m4096, "exposure", &l), ZY_STATUS_NOT_IMPLEMENTED);
}

TEST_F(ClientParams, ARefusalSaysWhatWouldBeAccepted) {
    zy::Device d(0);
    d.setInt("width", 4096);
    // With this offset the general rule "5120 - offsetX" and the present limit of 4096 differ from
    // the full width, so the texts below show that both parts are filled in.
    d.setInt("offsetX", 1024);
    struct Case {
        const char *name, *value, *says;
    } cases[] = {
        {"width", "1001", "width must be a multiple of 16 between 16 and 5120 - offsetX"},
        {"width", "1001", "(now 16 to 4096 in steps of 16)"},
        {"Width", "1001", "Width must be a multiple of 16"},
        {"exposure", "0", "exposure must be the time of 1 to 65535 exposure counts"},
        {"trigger_mode", "2", "trigger_mode must be one of 0 (Off), 1 (On)"},
        {"freq", "500", "freq must be between 120 and 480 MHz"},
    };
    for (const Case &c : cases) {
        uint32_t status = zy::applySetting(d, {c.name, c.value});
        ASSERT_NE(status, ZY_STATUS_OK) << c.name;
        // Takes the name as the caller spelled it, so a refusal for Width speaks of Width and not
        // of width.
        std::string text = zy::failureText(d, c.name, status);
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // The explanation may stand anywhere in the text, but the name and the status have to open
        // it.
        EXPECT_EQ(text.rfind(std::string(c.name) + ": status ", 0), 0u) << text;
    }
    // A name the model lacks, or one without a range, gets the status alone.
    EXPECT_EQ(zy::failureText(d, "no_such", ZY_STATUS_UNKNOWN_NAME).find(';'), std::string::npos);
}

}  // namespace
