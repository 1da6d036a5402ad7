// Enumeration and device information as an application sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DebugLines.h"
#include "EmuCameras.h"
#include "zyApi.h"

namespace {

// Plugs emulated cameras, has zyGetNumberDevices fill the device records, and reads those records
// back through the zyGetDeviceInfo calls without opening a device. A record shows what an
// enumeration stored, not the live camera, so after plugging, removing or holding a camera the
// tests enumerate again before they look. The index is a position in the latest enumeration, and
// the count tells how many records it filled.
class Enumeration : public EmuTest {};

// The buffer is zeroed and 40 bytes longer than the 260 offered, so the result ends properly even
// if the call fills all 260. A refused call can come back as an empty string, just like an empty
// text; pass status where the two must be told apart.
std::string infoString(uint32_t index, const char *name, uint32_t *status = nullptr) {
    char buf[300] = {};
    uint32_t s = zyGetDeviceInfoString(index, name, buf, 260);
    if (status) *status = s;
    return buf;
}

// The count starts at 99, so reading zero afterwards proves that the call writes it even when it
// returns an error status.
TEST_F(Enumeration, NoCameraGives56AndCountZero) {
    uint32_t count = 99;
    EXPECT_EQ(zyGetNumberDevices(&count), ZY_STATUS_NO_DEVICE);
    EXPECT_EQ(count, 0u);
}

TEST_F(Enumeration, TwoCamerasFillTwoRecordsInPlugOrder) {
    plugCamera(0x00001A28, "CAM0");
    plugCamera(0x00101A26, "CAM1", ZYEMU_SENSOR_4096);
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    EXPECT_EQ(count, 2u);
    uint32_t sn = 0;
    ASSERT_EQ(zyGetDeviceInfoInt(0, "device_serial_number", &sn), ZY_STATUS_OK);
    EXPECT_EQ(sn, 0x00001A28u);
    ASSERT_EQ(zyGetDeviceInfoInt(1, "device_serial_number", &sn), ZY_STATUS_OK);
    EXPECT_EQ(sn, 0x00101A26u);
    EXPECT_EQ(infoString(0, "device_user_id"), "CAM0");
    EXPECT_EQ(infoString(1, "device_user_id"), "CAM1");
    // The paths are checked only for being present and different, since their exact text is not
    // fixed here.
    std::string p0 = infoString(0, "device_instance_path"), p1 = infoString(1, "device_instance_path");
    EXPECT_FALSE(p0.empty());
    EXPECT_NE(p0, p1);
}

// Removing the first camera moves CAM1 from record 1 to record 0 and lowers the count to 1, but
// record 1 is not cleared. For a while both records therefore name the same camera.
TEST_F(Enumeration, UnpluggedCameraDropsAndStaleRecordRemains) {
    int first = plugCamera(0x00001A28, "CAM0");
    plugCamera(0x00000029, "CAM1");
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(zyemu_remove_camera(first), 0);
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(infoString(0, "device_user_id"), "CAM1");
    // Record 1 still shows what the earlier enumeration stored there.
    EXPECT_EQ(infoString(1, "device_user_id"), "CAM1");
    uint32_t sn = 0;
    // Reading past the count still succeeds, here with 0x29, so the status does not reveal a stale
    // record. A caller has to compare its index with the count.
    ASSERT_EQ(zyGetDeviceInfoInt(1, "device_serial_number", &sn), ZY_STATUS_OK);
    EXPECT_EQ(sn, 0x29u);
}

// A held camera causes neither an error nor a gap: CAM9 takes record 0 and the count is 1. Once
// the hold is released, the next enumeration finds both again, so being skipped is not remembered.
TEST_F(Enumeration, ExclusivelyHeldCameraIsSkippedAndLaterOnesMoveUp) {
    int held = plugCamera(0x00001A28, "CAM0");
    plugCamera(0x00000029, "CAM9");
    ASSERT_EQ(zyemu_hold_exclusive(held, 1), 0);
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(infoString(0, "device_user_id"), "CAM9");
    ASSERT_EQ(zyemu_hold_exclusive(held, 0), 0);
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    EXPECT_EQ(count, 2u);
}

TEST_F(Enumeration, SerialNumberTextIsEightUpperCaseDigits) {
    // 0x2A needs six leading zeros to reach eight digits; 0xABCDEF01 shows the letter case and has
    // its top bit set, which a signed conversion would get wrong.
    plugCamera(0x2A, "CAM0");
    plugCamera(0xABCDEF01, "CAM1");
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    EXPECT_EQ(infoString(0, "device_serial_number"), "0000002A");
    EXPECT_EQ(infoString(1, "device_serial_number"), "ABCDEF01");

    // Exactly eight bytes fit without a terminator; seven give 104 with the size unchanged.
    char buf[9];
    std::memset(buf, 'x', sizeof buf);
    uint32_t size = 8, type = ZY_TYPE_STRING;
    ASSERT_EQ(zyGetDeviceInfo(0, "device_serial_number", buf, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(buf, 8), "0000002A");
    // The ninth byte is a guard: if it is still 'x', nothing was written past the eight bytes
    // offered.
    EXPECT_EQ(buf[8], 'x');
    std::memset(buf, 'x', sizeof buf);
    size = 7;
    EXPECT_EQ(zyGetDeviceInfo(0, "device_serial_number", buf, &size, &type), ZY_STATUS_BAD_SIZE);
    EXPECT_EQ(size, 7u);
    // The refused call still zeroes the seven bytes it was offered, so the caller's old content is
    // gone, while the byte after them stays untouched.
    EXPECT_EQ(std::string(buf, 7), std::string(7, '\0'));
    EXPECT_EQ(buf[7], 'x');
}

TEST_F(Enumeration, UserIdTextStopsAtFirstZeroAndReportsNeededLength) {
    plugCamera(0x28, "CAM1");
    // A camera plugged without a user id gives an empty text: status OK with size 0, not an error.
    plugCamera(0x29, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    char buf[8] = {};
    uint32_t size = sizeof buf, type = ZY_TYPE_STRING;
    ASSERT_EQ(zyGetDeviceInfo(0, "device_user_id", buf, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buf, 4), "CAM1");
    // Unlike the serial number text, a user id that does not fit reports the length it needs: 3
    // goes in and 4 comes back, so the caller can retry with that size.
    size = 3;
    EXPECT_EQ(zyGetDeviceInfo(0, "device_user_id", buf, &size, &type), ZY_STATUS_BAD_SIZE);
    EXPECT_EQ(size, 4u);
    // The refused call left 4 in size, so the full capacity has to be set again before the next
    // query.
    size = sizeof buf;
    ASSERT_EQ(zyGetDeviceInfo(1, "device_user_id", buf, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(size, 0u);
}

// One row of the type table: the type the caller asks for under a name, and the status that must
// come back.
struct TypeCase {
    const char *name;
    uint32_t type;
    uint32_t status;
};

TEST_F(Enumeration, TypeRulesOfTheEncoders) {
    plugCamera(0x1A2B, "CAM0");
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    const TypeCase cases[] = {
        {"device_serial_number", ZY_TYPE_INT, ZY_STATUS_OK},
        {"device_serial_number", ZY_TYPE_FLOAT, ZY_STATUS_OK},
        {"device_serial_number", ZY_TYPE_INT64, ZY_STATUS_BAD_TYPE},
        {"device_serial_number", 7, ZY_STATUS_BAD_TYPE},
        {"device_user_id", ZY_TYPE_INT, ZY_STATUS_BAD_TYPE},
        {"device_instance_path", ZY_TYPE_FLOAT, ZY_STATUS_BAD_TYPE},
        {"device_model_name", ZY_TYPE_STRING, ZY_STATUS_UNKNOWN_NAME},
    };
    for (const TypeCase &c : cases) {
        uint8_t buf[64] = {};
        // Size and type are passed by pointer and the call may change them, so each row starts
        // with fresh values.
        uint32_t size = sizeof buf, type = c.type;
        EXPECT_EQ(zyGetDeviceInfo(0, c.name, buf, &size, &type), c.status) << c.name << " type " << c.type;
    }
    float f = 0;
    uint32_t size = 4, type = ZY_TYPE_FLOAT;
    ASSERT_EQ(zyGetDeviceInfo(0, "device_serial_number", &f, &size, &type), ZY_STATUS_OK);
    // 0x1A2B is 4096 + 2560 + 32 + 11 = 6699. The float holds the number itself, not the integer's
    // bits reinterpreted.
    EXPECT_EQ(f, 6699.0f);
    uint32_t v = 0;
    // The integer getter does not try to parse a text value; it reports the same type error as the
    // generic call.
    EXPECT_EQ(zyGetDeviceInfoInt(0, "device_user_id", &v), ZY_STATUS_BAD_TYPE);
}

// With a null value pointer the call describes the field instead of copying it. The starting size
// 0 and type 99 would be refused in an ordinary read; here they are only overwritten with the
// field's own size and type.
TEST_F(Enumeration, NullValueIsATypeQuery) {
    plugCamera(0x28, "CAM0");
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    uint32_t size = 0, type = 99;
    ASSERT_EQ(zyGetDeviceInfo(0, "device_serial_number", nullptr, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, ZY_TYPE_INT);
    ASSERT_EQ(zyGetDeviceInfo(0, "device_instance_path", nullptr, &size, &type), ZY_STATUS_OK);
    // For a path this is the capacity to provide, 260 bytes, not the length of the text stored at
    // the moment.
    EXPECT_EQ(size, 260u);
    EXPECT_EQ(type, ZY_TYPE_STRING);
}

// The generic query answers a null name with the unknown-name status and logs nothing, while the
// typed getters log a line and return the bad-argument status. "device_serial" is the beginning of
// a real name and is still unknown, so names must match in full.
TEST_F(Enumeration, ArgumentChecksInOrderWithTheirLines) {
    DebugLines log;
    uint32_t v = 0;
    char text[8];
    EXPECT_EQ(zyGetNumberDevices(nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyGetDeviceInfo(0, nullptr, &v, nullptr, nullptr), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_TRUE(log.lines().size() == 1u);  // only the pNumberDevices line
    log.clear();
    // Name and value are both null here, and the line checked below names ZY_PRM, which shows that
    // the name is tested before the value.
    EXPECT_EQ(zyGetDeviceInfoInt(0, nullptr, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyGetDeviceInfoString(0, "device_user_id", nullptr, 8), ZY_STATUS_BAD_ARGUMENT);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 compares only the start of the line. The source line number after the
    // last colon is left open, so moving code in the library does not break the test.
    EXPECT_EQ(lines[0].rfind("zyApi: Fatal error: value (ZY_PRM) is zero in:zyApi\\zyApi:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("zyApi: Fatal error: value (val) is zero in:zyApi\\zyApi:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].back(), '\n');
    // Unknown names and indices past the registry.
    EXPECT_EQ(zyGetDeviceInfoString(0, "device_serial", text, sizeof text), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(zyGetDeviceInfoInt(64, "device_serial_number", &v), ZY_STATUS_NO_DEVICE);
    // The largest index is tried too, because a check done on a signed value would see it as -1
    // and let it through.
    EXPECT_EQ(zyGetDeviceInfoInt(0xFFFFFFFFu, "device_serial_number", &v), ZY_STATUS_NO_DEVICE);
}

}  // namespace
