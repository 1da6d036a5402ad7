// The client layer's device: opens by every kind of identity, always closes, typed parameters.
#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"

namespace {

class ClientDevice : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
        plugCamera(0x00101A26, "CAM1", ZYEMU_SENSOR_4096);
    }
};

uint32_t failure(const std::function<void()> &fn) {
    try {
        fn();
    } catch (const zy::Error &e) {
        return e.status();
    }
    return ZY_STATUS_OK;
}

TEST_F(ClientDevice, ListsAndOpensByIndexSerialAndUserId) {
    auto list = zy::cameras();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].serial_number, "00101A26");
    EXPECT_EQ(list[1].user_id, "CAM1");
    EXPECT_FALSE(list[0].path.empty());
    for (const char *text : {"1", "0x00101A26", "sn:101A26", "CAM1"}) {
        zy::Device d = zy::Device::fromText(text);
        std::string serial;
        ASSERT_EQ(d.readText("device_serial_number", &serial), ZY_STATUS_OK) << text;
        EXPECT_EQ(serial, "00101A26") << text;
    }
}

TEST_F(ClientDevice, RefusesCamerasThatAreNotThere) {
    struct Case {
        const char *text;
        uint32_t status;
    } cases[] = {
        {"2", ZY_STATUS_NO_DEVICE},          {"-1", ZY_STATUS_BAD_ARGUMENT},     {"4294967296", ZY_STATUS_BAD_ARGUMENT},
        {"0x1234", ZY_STATUS_NO_DEVICE},     {"sn:xyz", ZY_STATUS_BAD_ARGUMENT}, {"NOPE", ZY_STATUS_NO_DEVICE},
        {"TOOLONG", ZY_STATUS_BAD_ARGUMENT}, {"", ZY_STATUS_BAD_ARGUMENT}};
    for (const Case &c : cases) EXPECT_EQ(failure([&] { zy::Device::fromText(c.text); }), c.status) << c.text;
    try {
        zy::Device d(5);
        FAIL();
    } catch (const zy::Error &e) {
        EXPECT_STREQ(e.what(), "no camera 5 (2 found): status 56 (ZY_STATUS_NO_DEVICE): no camera was found");
    }
}

TEST_F(ClientDevice, ClosesOnceAndRefusesUseAfterClose) {
    zy::Device d(0);
    ASSERT_TRUE(d.isOpen());
    EXPECT_EQ(d.close(), ZY_STATUS_OK);
    EXPECT_EQ(d.close(), ZY_STATUS_OK);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(failure([&] { d.getInt("gain"); }), ZY_STATUS_BAD_ARGUMENT);
    std::string text;
    EXPECT_EQ(d.readText("gain", &text), ZY_STATUS_BAD_ARGUMENT);
    // The camera was given back: it opens again.
    zy::Device again(0);
    EXPECT_EQ(again.getInt("gain"), 32);
}

TEST_F(ClientDevice, TypedValuesByName) {
    zy::Device d(0);
    d.set("exposure", zy::Value{int64_t{2000}});
    EXPECT_NEAR(static_cast<double>(std::get<int64_t>(d.get("exposure"))), 2000.0, 20.0);  // whole sensor lines
    EXPECT_EQ(d.naturalType("freq"), zy::ParamType::Float);
    EXPECT_DOUBLE_EQ(std::get<double>(d.get("freq")), 240.0);
    EXPECT_EQ(std::get<std::string>(d.get("device_model_name")), d.getString("device_model_name"));
    // Texts whose readers refuse the size query are read in the catalogue's type.
    for (const char *name : {"device_version", "device_firmware_version"})
        EXPECT_EQ(std::get<std::string>(d.get(name)), d.getString(name)) << name;
    EXPECT_EQ(failure([&] { d.set("gain", zy::Value{int64_t{1} << 40}); }), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(failure([&] { d.set("device_model_name", zy::Value{std::string("x")}); }), ZY_STATUS_READ_ONLY);
    EXPECT_EQ(failure([&] { d.get("no_such_name"); }), ZY_STATUS_UNKNOWN_NAME);
    std::string text;
    ASSERT_EQ(d.readText("device_user_id", &text), ZY_STATUS_OK);
    EXPECT_EQ(text, "43414D30");
    EXPECT_EQ(d.writeText("width", "2048"), ZY_STATUS_OK);
    EXPECT_EQ(d.getInt("width"), 2048);
    EXPECT_EQ(d.writeText("width", "20x"), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(d.writeText("width", "99999999999"), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(d.writeText("freq", "200"), ZY_STATUS_OK);
}

TEST_F(ClientDevice, GeometryOfAModelWithoutWindowReaders) {
    zy::Device cmv(0);
    cmv.setInt("width", 1024);
    zy::Geometry g = cmv.geometry();
    EXPECT_EQ(g.width, 1024u);
    EXPECT_EQ(g.height, 3840u);
    zy::Device other(1);
    EXPECT_EQ(failure([&] { other.getInt("width"); }), ZY_STATUS_NOT_IMPLEMENTED);
    g = other.geometry();
    EXPECT_EQ(g.width, 4096u);
    EXPECT_EQ(g.height, 3072u);
    EXPECT_EQ(g.bufferBytes() % 4096, 0u);
    EXPECT_GE(g.bufferBytes(), 128u + 4096u * 3072u * 2u);
}

TEST(ClientStatus, NamesAndSentences) {
    EXPECT_STREQ(zy::statusName(ZY_STATUS_TIMEOUT), "ZY_STATUS_TIMEOUT");
    EXPECT_STREQ(zy::statusName(ZY_STATUS_USERSET_FEATURE_TYPE), "ZY_STATUS_USERSET_FEATURE_TYPE");
    EXPECT_STREQ(zy::statusName(7), "?");
    zy::Error e(ZY_STATUS_READ_ONLY, "width");
    EXPECT_STREQ(e.what(), "width: status 109 (ZY_STATUS_READ_ONLY): the parameter is read-only");
    EXPECT_EQ(e.status(), ZY_STATUS_READ_ONLY);
}

}  // namespace
