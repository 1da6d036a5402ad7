// The client layer's device: opens by every kind of identity, always closes, typed parameters.
#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"

namespace {

// Drives the client layer against emulated cameras: finding and opening them, reading and writing
// parameters by name, and turning user ids and statuses into text. The fixture plugs in two
// cameras of different models, and the tests address them by index 0 and 1. Some calls throw
// zy::Error while others return a status, so a helper turns the thrown kind into a status to
// compare. Tests of the pure conversions need no camera and use no fixture.
class ClientDevice : public EmuTest {
protected:
    // The base set-up must come first. The order of the two calls after it gives the indexes the
    // tests rely on: CAM0 is 0 and CAM1 is 1.
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
        plugCamera(0x00101A26, "CAM1", ZYEMU_SENSOR_4096);
    }
};

// Returns ZY_STATUS_OK when nothing is thrown, so a missing error shows up as a mismatch. Other
// exception types pass through and fail the test.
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
    // Four spellings of the second camera: index, hexadecimal serial number, prefixed serial
    // number and user id. Falling back to the first camera would fail each of them.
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
    // Well-formed identities that match no camera give NO_DEVICE, such as index 2 with two
    // cameras. Text that cannot be an identity gives BAD_ARGUMENT, such as 4294967296, past 32
    // bits, or a user id longer than four characters.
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
    // Closing again is harmless and still reports OK.
    EXPECT_EQ(d.close(), ZY_STATUS_OK);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(failure([&] { d.getInt("gain"); }), ZY_STATUS_BAD_ARGUMENT);
    std::string text;
    // readText reports the closed device by its return value, where getInt throws.
    EXPECT_EQ(d.readText("gain", &text), ZY_STATUS_BAD_ARGUMENT);
    // The camera was given back: it opens again.
    zy::Device again(0);
    EXPECT_EQ(again.getInt("gain"), 32);
}

TEST_F(ClientDevice, TypedValuesByName) {
    zy::Device d(0);
    // The explicit int64_t selects the integer alternative of the value.
    d.set("exposure", zy::Value{int64_t{2000}});
    EXPECT_NEAR(static_cast<double>(std::get<int64_t>(d.get("exposure"))), 2000.0, 20.0);  // whole sensor lines
    EXPECT_EQ(d.naturalType("freq"), zy::ParamType::Float);
    EXPECT_DOUBLE_EQ(std::get<double>(d.get("freq")), 240.0);
    EXPECT_EQ(std::get<std::string>(d.get("device_model_name")), d.getString("device_model_name"));
    // Texts whose readers refuse the size query are read in the catalogue's type.
    for (const char *name : {"device_version", "device_firmware_version"})
        EXPECT_EQ(std::get<std::string>(d.get(name)), d.getString(name)) << name;
    // 2^40 does not fit in 32 bits; cut down it would become 0, so it has to be refused and not
    // shortened.
    EXPECT_EQ(failure([&] { d.set("gain", zy::Value{int64_t{1} << 40}); }), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(failure([&] { d.set("device_model_name", zy::Value{std::string("x")}); }), ZY_STATUS_READ_ONLY);
    EXPECT_EQ(failure([&] { d.get("no_such_name"); }), ZY_STATUS_UNKNOWN_NAME);
    std::string text;
    ASSERT_EQ(d.readText("device_user_id", &text), ZY_STATUS_OK);
    // As text the user id is its code in hexadecimal: 43 41 4D 30 are the bytes of "CAM0".
    EXPECT_EQ(text, "43414D30");
    EXPECT_EQ(d.writeText("width", "2048"), ZY_STATUS_OK);
    EXPECT_EQ(d.getInt("width"), 2048);
    // Digits followed by other characters are refused as a whole, not read as 20.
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
    // Geometry still works where reading the width fails, and gives the full 4096 by 3072 frame.
    g = other.geometry();
    EXPECT_EQ(g.width, 4096u);
    EXPECT_EQ(g.height, 3072u);
    EXPECT_EQ(g.bufferBytes() % 4096, 0u);
    // 128 bytes and two bytes per pixel make 25165952. With the multiple of 4096 required above,
    // the smallest size that passes is 25169920.
    EXPECT_GE(g.bufferBytes(), 128u + 4096u * 3072u * 2u);
}

TEST(ClientUserId, CodeAndTextBothWays) {
    struct Case {
        const char *text;
        uint32_t code;
    } cases[] = {
        {"", 0},
        {"A", 0x41000000},
        {"CAM0", 0x43414D30},
        {"\x01\x7F", 0x017F0000},  // not printable: kept as it is
        {"\xC3\xA9", 0xC3A90000},  // bytes above 0x7F are not sign-extended
    };
    // The first character goes into the top byte and unused bytes are zero, so "A" gives
    // 0x41000000.
    for (const Case &c : cases) {
        EXPECT_EQ(zy::userIdCode(c.text), c.code) << c.text;
        EXPECT_EQ(zy::userIdText(c.code), c.text) << std::hex << c.code;
    }
    EXPECT_EQ(zy::userIdCode("TOOLONG"), 0x544F4F4Cu);  // only the first four characters count
    EXPECT_EQ(zy::userIdText(0x544F4F4C), "TOOL");
    EXPECT_EQ(zy::userIdText(0x41004200), "A");  // a zero byte ends the text
    // The first byte is already zero, so the text ends before the 0x41.
    EXPECT_EQ(zy::userIdText(0x00410000), "");
}

// Adds no cameras itself, because the test plugs in its own for each code.
class ClientUserIdRegistry : public EmuTest {};

// The registry's text of a camera is userIdText of its code, and that text opens it again.
TEST_F(ClientUserIdRegistry, UserIdTextIsTheRegistrysText) {
    for (uint32_t code : {0x43414D31u, 0x41420000u, 0x7E7F0000u, 0xC3A90000u, 0x41004200u, 0x00410000u}) {
        // Starting from an empty registry each time keeps the list at one camera, at index 0.
        ASSERT_EQ(zyemu_reset(), 0);
        zyemu_camera cfg{0x00001A28, code, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
        int id = -1;
        ASSERT_EQ(zyemu_add_camera(&cfg, &id), 0);
        const auto list = zy::cameras();
        ASSERT_EQ(list.size(), 1u);
        const std::string text = zy::userIdText(code);
        EXPECT_EQ(list[0].user_id, text) << std::hex << code;
        // The cast compares bit patterns, so 0xC3A90000, with its top bit set, matches even if it
        // is read as negative.
        EXPECT_EQ(static_cast<uint32_t>(zy::Device(0).getInt("device_user_id")), code);
        // A code with a zero byte before a later character does not survive the round trip:
        // 0x41004200 becomes "A", which gives 0x41000000. Such a camera is not looked up by its
        // text.
        if (zy::userIdCode(text) == code) {
            EXPECT_TRUE(zy::Device::byUserId(text).isOpen()) << text;
        }
    }
}

TEST(ClientStatus, NamesAndSentences) {
    EXPECT_STREQ(zy::statusName(ZY_STATUS_TIMEOUT), "ZY_STATUS_TIMEOUT");
    EXPECT_STREQ(zy::statusName(ZY_STATUS_USERSET_FEATURE_TYPE), "ZY_STATUS_USERSET_FEATURE_TYPE");
    // An unknown status gives a printable "?" and not a null pointer, so it can go straight into a
    // message.
    EXPECT_STREQ(zy::statusName(7), "?");
    zy::Error e(ZY_STATUS_READ_ONLY, "width");
    EXPECT_STREQ(e.what(), "width: status 109 (ZY_STATUS_READ_ONLY): the parameter is read-only");
    EXPECT_EQ(e.status(), ZY_STATUS_READ_ONLY);
}

}  // namespace
