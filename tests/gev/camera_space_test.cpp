// The camera's register space on an emulated camera: each feature's register reads and writes its
// parameter; the server's features; what is refused while the stream runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "CameraSpace.h"
#include "EmuCameras.h"
#include "Features.h"
#include "Gev.h"
#include "Portable.h"
#include "zyclient/Device.h"

using namespace gev;

namespace {

// The tests write and read registers by feature name through a CameraSpace built on an emulated
// camera, then ask the device directly whether its parameter followed. Names become addresses
// through the feature table, and values travel as big-endian bytes. A fake acquisition stands in
// for the stream, so starting and stopping it only flips a flag that the space can query. The last
// tests need no camera: they compare the feature table with the XML description served to clients.
class FakeAcquisition : public Acquisition {
public:
    uint16_t start() override {
        ++starts;
        on = true;
        return kSuccess;
    }
    void stop() override { on = false; }
    bool running() const override { return on; }
    int starts = 0;
    bool on = false;
};

// An unknown name fails the test but does not stop it: the caller goes on with address 0.
uint32_t addressOf(const char *name) {
    size_t n = 0;
    const Feature *f = features(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(f[i].name, name) == 0) return f[i].address;
    ADD_FAILURE() << name << " is not in the table";
    return 0;
}

// Each test gets a freshly plugged camera, opened by index 0, and a space built on it. The members
// below are shared by the helpers and the test body, so a test can write through the register and
// check through the device, or the reverse.
class CameraSpaceTest : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
        device = zy::Device(0);
        space.reset(new CameraSpace(device, acquisition));
    }
    void TearDown() override {
        // The reverse of SetUp: the space goes before the device it was built on is closed, and
        // the device before the emulator is torn down.
        space.reset();
        device.close();
        EmuTest::TearDown();
    }
    // Returns the status instead of asserting it, so that the same helper serves the tests of
    // refused writes.
    uint16_t write(const char *name, uint32_t value) {
        uint8_t be[4];
        put32(be, value);
        return space->write(addressOf(name), be, 4);
    }
    // A float register carries the bit pattern of the float, not its value rounded to an integer.
    uint16_t writeFloat(const char *name, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return write(name, bits);
    }
    // A failed read is reported and gives the value of a zeroed buffer or of whatever the space
    // put there; the test continues.
    uint32_t read(const char *name) {
        uint8_t be[4] = {};
        EXPECT_EQ(space->read(addressOf(name), be, 4), kSuccess) << name;
        return get32(be);
    }
    float readFloat(const char *name) {
        uint32_t bits = read(name);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    zy::Device device;
    FakeAcquisition acquisition;
    std::unique_ptr<CameraSpace> space;
};

TEST_F(CameraSpaceTest, FeatureRegistersReadAndWriteTheParameters) {
    ASSERT_EQ(write("Width", 640), kSuccess);
    ASSERT_EQ(write("Height", 480), kSuccess);
    ASSERT_EQ(write("OffsetX", 32), kSuccess);
    EXPECT_EQ(device.getInt("width"), 640);
    EXPECT_EQ(device.getInt("height"), 480);
    EXPECT_EQ(device.getInt("offsetX"), 32);
    EXPECT_EQ(read("Width"), 640u);
    EXPECT_EQ(read("OffsetX"), 32u);

    ASSERT_EQ(write("GainRaw", 40), kSuccess);
    EXPECT_EQ(device.getInt("gain"), 40);
    EXPECT_EQ(read("GainRaw"), 40u);
    ASSERT_EQ(writeFloat("ExposureTime", 2000.0f), kSuccess);
    // The parameter is read as a whole number, hence the half unit of tolerance. The next check is
    // looser because the camera need not take exactly 2000.
    EXPECT_NEAR(readFloat("ExposureTime"), static_cast<float>(device.getInt("exposure")), 0.5);
    EXPECT_NEAR(readFloat("ExposureTime"), 2000.0f, 20.0f);

    ASSERT_EQ(write("TriggerMode", 1), kSuccess);
    EXPECT_EQ(device.getInt("trigger_mode"), 1);
    EXPECT_EQ(read("TriggerMode"), 1u);
    // The library cannot read the test image switch: the register reads what was written.
    ASSERT_EQ(write("TestPattern", 1), kSuccess);
    EXPECT_EQ(read("TestPattern"), 1u);

    uint8_t text[64];
    ASSERT_EQ(space->read(addressOf("DeviceFirmwareVersion"), text, 64), kSuccess);
    // Building the string from a bare pointer relies on the register's text ending in a zero
    // within its 64 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(text)), device.getString("device_firmware_version"));
}

TEST_F(CameraSpaceTest, RefusedValuesAndAccessesChangeNothing) {
    ASSERT_EQ(write("Width", 640), kSuccess);
    EXPECT_EQ(write("Width", 17), kInvalidParameter) << "not a multiple of 16";
    // A multiple of 16, unlike 17 above, so it is the size that is refused here.
    EXPECT_EQ(write("Width", 0xFFFFFFF0u), kInvalidParameter);
    EXPECT_EQ(writeFloat("ExposureTime", std::nanf("")), kInvalidParameter);
    EXPECT_EQ(write("PixelFormat", 0x01080002), kInvalidParameter);
    EXPECT_EQ(write("AcquisitionMode", 1), kInvalidParameter);
    EXPECT_EQ(write("PayloadSize", 5), kWriteProtect);
    EXPECT_EQ(write("TriggerSoftware", 1), kNotImplemented) << "the library has no software trigger";
    EXPECT_EQ(write("DeviceTemperature", 5), kWriteProtect);
    uint8_t word[8] = {};
    EXPECT_EQ(space->write(addressOf("Width") + 2, word, 4), kInvalidAddress);
    // The address is right but 8 bytes are more than this register's word.
    EXPECT_EQ(space->write(addressOf("Width"), word, 8), kBadAlignment);
    EXPECT_EQ(space->read(0x1FFFC, word, 4), kInvalidAddress);
    // The width set at the start must have survived every refused write above.
    EXPECT_EQ(device.getInt("width"), 640);
    EXPECT_EQ(space->pixelFormat(), kMono16);
}

TEST_F(CameraSpaceTest, TheImageLayoutIsLockedWhileTheStreamRuns) {
    ASSERT_EQ(write("Width", 640), kSuccess);
    ASSERT_EQ(write("AcquisitionStart", 1), kSuccess);
    EXPECT_EQ(acquisition.starts, 1);
    // PixelFormat is given a format and the others 64, a multiple of 16 and non-zero, so that the
    // command is really asked to run and only the lock can refuse it.
    for (const char *name : {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "UserSetLoad"})
        EXPECT_EQ(write(name, name[0] == 'P' ? kMono8 : 64), kWriteProtect) << name;
    EXPECT_EQ(write("GainRaw", 33), kSuccess) << "not part of the layout";
    ASSERT_EQ(write("AcquisitionStop", 1), kSuccess);
    EXPECT_FALSE(acquisition.on);
    // The acquisition is stopped by now, so this shows that the lock register holds the layout by
    // itself.
    ASSERT_EQ(write("TLParamsLocked", 1), kSuccess);
    EXPECT_EQ(write("Width", 320), kWriteProtect) << "locked by the transport layer";
    ASSERT_EQ(write("TLParamsLocked", 0), kSuccess);
    EXPECT_EQ(write("Width", 320), kSuccess);
    EXPECT_EQ(device.getInt("width"), 320);
}

TEST_F(CameraSpaceTest, PayloadSizeFollowsWindowAndPixelFormat) {
    ASSERT_EQ(write("Width", 640), kSuccess);
    ASSERT_EQ(write("Height", 480), kSuccess);
    // 640 x 480 is 307200 pixels: 614400 bytes at 16 bits, 307200 at 8, and 460800 at 12 bits
    // packed, where two pixels share three bytes.
    struct {
        uint32_t format, bytes;
    } cases[] = {{kMono16, 640 * 480 * 2}, {kMono8, 640 * 480}, {kMono12p, 640 * 480 * 3 / 2}};
    for (auto c : cases) {
        ASSERT_EQ(write("PixelFormat", c.format), kSuccess);
        EXPECT_EQ(read("PixelFormat"), c.format);
        EXPECT_EQ(read("PayloadSize"), c.bytes);
    }
}

TEST_F(CameraSpaceTest, UserSetLoadAppliesTheSelectedSet) {
    // The set goes onto the flash through the library, as a flash file; the server has no way to it.
    std::string path = ::testing::TempDir() + "zygev_userset_" + std::to_string(port::processId());
    {
        std::ofstream f(path);
        f << "<any_root><parameters><f><name>Gain</name><value>48</value></f>"
             "<g><name>Width</name><value>2048</value></g></parameters></any_root>";
    }
    // The selector must be set before the name, since writing the name stores the file in the
    // selected place. The 2 here is the set loaded through UserSetSelector below.
    device.setInt("nvmem_file_selector", 2);
    device.setString("nvmem_file_write_name", path);
    // The host file can go at once: the load below has to work from the flash alone.
    std::remove(path.c_str());

    ASSERT_EQ(write("UserSetSelector", 2), kSuccess);
    EXPECT_EQ(read("UserSetSelector"), 2u);
    ASSERT_EQ(write("UserSetLoad", 1), kSuccess);
    EXPECT_EQ(device.getInt("width"), 2048);
    EXPECT_EQ(device.getInt("gain"), 48);
    EXPECT_EQ(read("UserSetLoad"), 0u) << "a command reads as done";
    // Set 3 starts empty, so loading it fails. The save written as 0 leaves it so; the save
    // written as 1 stores the current width of 2048, which the later load brings back over 1024.
    ASSERT_EQ(write("UserSetSelector", 3), kSuccess);
    EXPECT_EQ(write("UserSetLoad", 1), kError) << "an empty set";
    EXPECT_EQ(write("UserSetSave", 0), kSuccess) << "a command written 0 does nothing";
    ASSERT_EQ(write("UserSetSave", 1), kSuccess) << "the client layer saves what the library refuses";
    ASSERT_EQ(write("Width", 1024), kSuccess);
    ASSERT_EQ(write("UserSetLoad", 1), kSuccess) << "set 3 holds what was saved";
    EXPECT_EQ(device.getInt("width"), 2048);
    EXPECT_TRUE(space->slow(addressOf("UserSetSave")));
    EXPECT_EQ(write("UserSetSelector", 4), kInvalidParameter);
    EXPECT_TRUE(space->slow(addressOf("UserSetLoad")));
    EXPECT_FALSE(space->slow(addressOf("Width")));
}

TEST_F(CameraSpaceTest, ScaledRegistersFloatParametersAndWideIntegers) {
    // The clock is a float parameter in MHz under a register in Hz: the library gets the fraction
    // of a MHz, and gives the clock its synthesiser makes of it, as it does when set directly.
    device.setFloat("freq", 244.5f);
    // The clock obtained may differ from 244.5, so the value read back is what the register write
    // must reproduce.
    float direct = device.getFloat("freq");
    // Moves the clock away, so that the comparison cannot pass on the value left from the direct
    // setting.
    device.setInt("freq", 240);
    ASSERT_EQ(writeFloat("DeviceClockFrequency", 244.5e6f), kSuccess);
    EXPECT_FLOAT_EQ(device.getFloat("freq"), direct);
    EXPECT_FLOAT_EQ(readFloat("DeviceClockFrequency"), direct * 1e6f);
    EXPECT_EQ(writeFloat("DeviceClockFrequency", 1e6f), kInvalidParameter) << "below the range";
    EXPECT_FLOAT_EQ(device.getFloat("freq"), direct);

    // The board's microseconds as nanoseconds, in a register of 8 bytes.
    uint8_t be[8] = {};
    // Half of the 8-byte register is refused: it is read whole or not at all.
    EXPECT_EQ(space->read(addressOf("Timestamp"), be, 4), kInvalidParameter);
    // The timestamp moves on between calls, so the register is read between two direct readings
    // and must lie within them, each multiplied by 1000 to turn microseconds into nanoseconds.
    int64_t before = device.getInt64("device_timestamp");
    ASSERT_EQ(space->read(addressOf("Timestamp"), be, 8), kSuccess);
    int64_t after = device.getInt64("device_timestamp");
    uint64_t ns = (uint64_t(get32(be)) << 32) | get32(be + 4);
    EXPECT_GE(ns, uint64_t(before) * 1000);
    EXPECT_LE(ns, uint64_t(after) * 1000);
    EXPECT_EQ(space->write(addressOf("Timestamp"), be, 8), kWriteProtect);
}

TEST_F(CameraSpaceTest, SensorSizeAndTheLargestWindowAtTheOffset) {
    zy::Geometry g;
    // The same model number that SetUp plugged in, so the geometry is that of the camera under
    // test.
    ASSERT_TRUE(zy::modelGeometry(0x00001A28, &g));
    EXPECT_EQ(read("SensorWidth"), g.width);
    EXPECT_EQ(read("SensorHeight"), g.height);
    ASSERT_EQ(write("Width", 640), kSuccess);
    ASSERT_EQ(write("Height", 480), kSuccess);
    ASSERT_EQ(write("OffsetX", 32), kSuccess);
    ASSERT_EQ(write("OffsetY", 10), kSuccess);
    // The maximum shrinks by the offset, not by the current width: with OffsetX at 32 it is the
    // sensor width less 32.
    EXPECT_EQ(read("WidthMax"), g.width - 32);
    EXPECT_EQ(read("HeightMax"), g.height - 10);
    EXPECT_EQ(write("SensorWidth", 16), kWriteProtect);
}

// Compared byte for byte, which is why the file is opened in binary mode: a change of line endings
// would count as a difference.
TEST(FeatureTable, TheServedDescriptionIsTheInstalledOne) {
    std::ifstream f(ZY_GENICAM_XML, std::ios::binary);
    ASSERT_TRUE(f) << ZY_GENICAM_XML;
    std::string installed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(installed, featureXml());
}

TEST(FeatureTable, NoFeatureReachesAHostPathAndRegistersDoNotOverlap) {
    size_t n = 0;
    const Feature *f = features(&n);
    ASSERT_GT(n, 0u);
    std::string xml = featureXml();
    for (size_t i = 0; i < n; ++i) {
        // A feature may have no library parameter behind it, and then there is no name to compare.
        if (f[i].param) {
            EXPECT_STRNE(f[i].param, "nvmem_file_read_name");
            EXPECT_STRNE(f[i].param, "nvmem_file_write_name");
        }
        char address[16];
        // The closing < keeps a short address from matching the start of a longer one, as 0x1000
        // would match 0x10004.
        std::snprintf(address, sizeof address, "0x%X<", f[i].address);
        EXPECT_NE(xml.find(std::string("<Address>") + address), std::string::npos) << f[i].name;
        EXPECT_NE(xml.find(std::string("Name=\"") + f[i].name + "\""), std::string::npos) << f[i].name;
        // Comparing neighbours is enough only because the table must also be in rising address
        // order; an entry added out of order fails here even if it overlaps nothing.
        if (i > 0) {
            EXPECT_GE(f[i].address, f[i - 1].address + f[i - 1].length) << f[i].name;
        }
    }
}

}  // namespace
