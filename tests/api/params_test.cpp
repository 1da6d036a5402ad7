// Parameter get and set through the exported functions on an open CMV20000 camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "DebugLines.h"
#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Reads and writes camera parameters by name through the handle h_ that the OpenCamera fixture
// provides, and checks the status, size, type and value that come back. A get either asks only for
// size and type or converts the value to the requested type, and a set passes through checks of
// name, modifier, size and value. Some writes are commands: a file name starts a transfer between
// host and camera, and a load applies a stored user set. Those depend on a selector written
// beforehand, so the order of sets in the tests matters. Params4096 repeats a few reads on another
// sensor model.
class Params : public OpenCamera {};

struct QueryCase {
    const char *name;
    uint32_t size;
    uint32_t type;
};

TEST_F(Params, TypeQueriesReportSizeAndType) {
    const QueryCase cases[] = {
        {"freq", 4, ZY_TYPE_FLOAT},
        {"exposure", 4, ZY_TYPE_INT},
        {"device_timestamp", 4, ZY_TYPE_INT},
        {"device_model_name", 260, ZY_TYPE_STRING},
        {"acquisition_frame_count", 4, ZY_TYPE_FLOAT},
    };
    for (const QueryCase &c : cases) {
        // The type starts at 99, which no row expects, so a call that returns OK without filling
        // it in still fails the comparison.
        uint32_t size = 0, type = 99;
        // A null value pointer turns the get into a query: only size and type are written, and the
        // size passed in may be 0.
        ASSERT_EQ(zyGetParam(h_, c.name, nullptr, &size, &type), ZY_STATUS_OK) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

struct StatusCase {
    const char *name;
    uint32_t status;
};

TEST_F(Params, NamesOutsideTheGetTable) {
    // Matching is exact: upper case and a ":value" suffix both make a name unknown to the getter,
    // although the setter accepts "width:value". Names that can only be written get a status of
    // their own.
    const StatusCase cases[] = {
        {"exposure:value", ZY_STATUS_UNKNOWN_NAME},      {"EXPOSURE", ZY_STATUS_UNKNOWN_NAME},
        {"lc_focal_length_min", ZY_STATUS_UNKNOWN_NAME}, {"user_set_load", ZY_STATUS_UNKNOWN_NAME},
        {"lc__move_focus", ZY_STATUS_UNKNOWN_NAME},      {"device_reset", ZY_STATUS_WRITE_ONLY},
        {"lc_is_enable", ZY_STATUS_WRITE_ONLY},
    };
    for (const StatusCase &c : cases) {
        int32_t v = 0;
        EXPECT_EQ(zyGetParamInt(h_, c.name, &v), c.status) << c.name;
    }
    uint32_t size = 4, type = 0;
    // A missing name counts as an unknown one, while a missing size pointer is a bad argument even
    // for a valid name.
    EXPECT_EQ(zyGetParam(h_, nullptr, nullptr, &size, &type), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(zyGetParam(h_, "exposure", nullptr, nullptr, &type), ZY_STATUS_BAD_ARGUMENT);
}

TEST_F(Params, ConversionsOfTheEncoders) {
    int64_t v64 = 0;
    // Whether a 64-bit read works depends on the parameter: width refuses it, device_timestamp
    // below accepts it.
    EXPECT_EQ(zyGetParamInt64(h_, "width", &v64), ZY_STATUS_BAD_TYPE);
    float f = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "exposure", &f), ZY_STATUS_OK);
    EXPECT_EQ(f, static_cast<float>(getInt("exposure")));
    // A float read as an integer is truncated toward zero.
    ASSERT_EQ(zySetParamFloat(h_, "freq", 480.0f), ZY_STATUS_OK);  // the synthesiser gives about 480.769
    float mhz = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "freq", &mhz), ZY_STATUS_OK);
    // The frequency must have a fraction here, or the truncation check below would prove nothing.
    // With about 480.769 the integer read has to give 480.
    EXPECT_NE(mhz, std::floor(mhz));
    int32_t v = 0;
    ASSERT_EQ(zyGetParamInt(h_, "freq", &v), ZY_STATUS_OK);
    EXPECT_EQ(v, static_cast<int32_t>(mhz));
    EXPECT_EQ(zyGetParamInt(h_, "device_model_name", &v), ZY_STATUS_BAD_TYPE);
    ASSERT_EQ(zyGetParamInt64(h_, "device_timestamp", &v64), ZY_STATUS_OK);

    // Text of a number: exactly the digits, no terminator; too small gives 104 with zeroed bytes.
    ASSERT_EQ(zySetParamInt(h_, "gain", 40), ZY_STATUS_OK);
    // The text is compared with the gain read back, not with the 40 written, so the buffer sizes
    // below follow the actual number of digits.
    std::string gain = std::to_string(getInt("gain"));
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    uint32_t size = static_cast<uint32_t>(gain.size()), type = ZY_TYPE_STRING;
    ASSERT_EQ(zyGetParam(h_, "gain", buf, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(std::string(buf, size), gain);
    // For a gain of "40" the size is 2, so buf[2] must still hold the filler.
    EXPECT_EQ(buf[size], 'x');
    std::memset(buf, 'x', sizeof buf);
    // One byte too few: the size stays as the caller passed it, and the buffer holds no partial
    // number.
    size = static_cast<uint32_t>(gain.size()) - 1;
    EXPECT_EQ(zyGetParam(h_, "gain", buf, &size, &type), ZY_STATUS_BAD_SIZE);
    EXPECT_EQ(size, gain.size() - 1);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(Params, SerialNumberAndDeviceIdAsText) {
    char buf[32] = {};
    uint32_t size = sizeof buf, type = ZY_TYPE_STRING;
    ASSERT_EQ(zyGetParam(h_, "device_serial_number", buf, &size, &type), ZY_STATUS_OK);
    // The string is built from the returned size, so a terminator counted in that size would make
    // it one character too long and fail here.
    EXPECT_EQ(std::string(buf, size), "00001A28");
}

TEST_F(Params, SetDispatchRules) {
    const StatusCase ro[] = {
        {"device_model_name", ZY_STATUS_READ_ONLY},     {"device_reset", ZY_STATUS_UNSUPPORTED},
        {"lc_is_prime", ZY_STATUS_READ_ONLY},           {"io_line_status", ZY_STATUS_READ_ONLY},
        {"no_such_name", ZY_STATUS_UNKNOWN_NAME},       {"width:direct_update", ZY_STATUS_BAD_MODIFIER},
        {"user_metadata_selector", ZY_STATUS_BAD_VALUE}};
    // All rows write 23, so each status comes from the name or its modifier, except the last:
    // user_metadata_selector refuses 23 and accepts 24 just below.
    for (const StatusCase &c : ro) EXPECT_EQ(zySetParamInt(h_, c.name, 23), c.status) << c.name;
    EXPECT_EQ(zySetParamInt(h_, "user_metadata_selector", 24), ZY_STATUS_OK);

    ASSERT_EQ(zySetParamInt(h_, "exposure:direct_update", 1500), ZY_STATUS_OK);
    // The value read back is the reference for the text and float writes that follow, so the test
    // does not require the camera to hold exactly 1500.
    int32_t via_int = getInt("exposure");
    // The length 5 counts the four digits and the terminator. Length 0 is refused below even
    // though the pointer leads to valid text.
    ASSERT_EQ(zySetParamString(h_, "exposure", "1500", 5), ZY_STATUS_OK);
    EXPECT_EQ(getInt("exposure"), via_int);
    EXPECT_EQ(zySetParamString(h_, "exposure", "x1500", 6), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(zySetParamString(h_, "exposure", "1500", 0), ZY_STATUS_BAD_ARGUMENT);
    // 1500.9 must end at the same exposure as 1500.
    ASSERT_EQ(zySetParamFloat(h_, "exposure", 1500.9f), ZY_STATUS_OK);
    EXPECT_EQ(getInt("exposure"), via_int);
    ASSERT_EQ(zySetParamInt(h_, "freq", 240), ZY_STATUS_OK);
    float f = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "freq", &f), ZY_STATUS_OK);
    // The tolerance is needed because the clock cannot hit each requested frequency exactly.
    EXPECT_NEAR(f, 240.0f, 0.5f);

    int32_t v = 1000;
    // Each call here breaks one argument of an otherwise valid set: an unknown type, a zero size,
    // eight bytes for a four-byte integer, no name, no value, and an all-ones handle.
    EXPECT_EQ(zySetParam(h_, "exposure", &v, 4, 3), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zySetParam(h_, "exposure", &v, 0, 0), ZY_STATUS_BAD_ARGUMENT);
    int64_t wide = 1000;
    EXPECT_EQ(zySetParam(h_, "exposure", &wide, 8, 0), ZY_STATUS_BAD_SIZE);
    EXPECT_EQ(zySetParam(h_, nullptr, &v, 4, 0), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(zySetParam(h_, "exposure", nullptr, 4, 0), ZY_STATUS_BAD_VALUE);
    EXPECT_EQ(zySetParam(reinterpret_cast<HANDLE>(~uintptr_t(0)), "exposure", &v, 4, 0), ZY_STATUS_ERROR);

    ASSERT_EQ(zySetParamInt(h_, "width:value", 2048), ZY_STATUS_OK);
    EXPECT_EQ(getInt("width"), 2048);
}

TEST_F(Params, LensParametersWithoutLens) {
    DebugLines log;
    float f = 0;
    EXPECT_EQ(zyGetParamFloat(h_, "lc_fstop_val", &f), ZY_STATUS_LENS_NOT_ENABLED);
    EXPECT_TRUE(log.contains("Error on zyGetParam call (115) - zyApiFuncLCGetFStopVal(&pDev->lcctx, &FStopVal)\n"));
    // This name is write-only, so the result is read back through lc_enable. The 5 stored there
    // first shows that the 0 really came from the call.
    EXPECT_EQ(zySetParamInt(h_, "lc_is_enable", 0), ZY_STATUS_OK);
    int64_t enabled = 5;
    ASSERT_EQ(zyGetParamInt64(h_, "lc_enable", &enabled), ZY_STATUS_OK);
    EXPECT_EQ(enabled, 0);
}

TEST_F(Params, FlashFileToHostFileAndBack) {
    std::string dir = ::testing::TempDir();
    std::string missing = dir + "/no/such/dir/file.bin";
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 0), ZY_STATUS_OK);
    // Transfers print to standard output. Capturing it keeps the test log readable and lets the
    // text be checked; "Finished" is expected even though both transfers fail.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zySetParamString(h_, "nvmem_file_read_name", missing.c_str(), static_cast<uint32_t>(missing.size() + 1)),
              ZY_STATUS_HOST_FILE_FAILED);
    EXPECT_EQ(zySetParamString(h_, "nvmem_file_write_name", missing.c_str(), static_cast<uint32_t>(missing.size() + 1)),
              ZY_STATUS_HOST_FILE_FAILED);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Finished\n"), std::string::npos);
}

// The process id keeps test runs working at the same time from sharing a file.
std::string tempFile(const char *name) { return ::testing::TempDir() + name + std::to_string(port::processId()); }

// The length passed includes the terminator, as the string setter expects.
uint32_t setPath(HANDLE h, const char *param, const std::string &path) {
    return zySetParamString(h, param, path.c_str(), static_cast<uint32_t>(path.size() + 1));
}

TEST_F(Params, HostFileIntoTheDataFileAndBackByteForByte) {
    std::string in = tempFile("zy_in_"), out = tempFile("zy_out_");
    std::string data;
    // The i / 251 term shifts the pattern, so 256-byte blocks differ: byte 0 is 0, byte 256 is
    // (1792 + 1) & 0xFF = 1. A lost or swapped block therefore shows. The odd length also leaves a
    // partial last block.
    for (int i = 0; i < 100003; ++i) data.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    {
        std::ofstream f(in, std::ios::binary);
        f << data;
    }
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 4), ZY_STATUS_OK);
    testing::internal::CaptureStdout();
    // Writing the name runs the whole transfer before the call returns, so the file can be read
    // back straight away.
    ASSERT_EQ(setPath(h_, "nvmem_file_write_name", in), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 4), ZY_STATUS_OK);
    ASSERT_EQ(setPath(h_, "nvmem_file_read_name", out), ZY_STATUS_OK);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("100%\r"), std::string::npos);
    EXPECT_NE(printed.find("Finished\n"), std::string::npos);
    std::ifstream f(out, std::ios::binary);
    std::stringstream back;
    back << f.rdbuf();
    EXPECT_EQ(back.str(), data);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST_F(Params, UserSetWrittenAsAFileAndLoaded) {
    std::string path = tempFile("zy_userset_");
    {
        std::ofstream f(path);
        // The names of the root and group elements are arbitrary; the values are found by
        // parameter name.
        f << "<any_root><parameters><f><name>Gain</name><value>48</value></f>"
             "<g><name>Width</name><value>2048</value></g></parameters></any_root>";
    }
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 2), ZY_STATUS_OK);
    testing::internal::CaptureStdout();
    ASSERT_EQ(setPath(h_, "nvmem_file_write_name", path), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(zySetParamInt(h_, "user_set_selector", 2), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "user_set_load", 0), ZY_STATUS_OK);
    EXPECT_EQ(getInt("gain"), 48);
    EXPECT_EQ(getInt("width"), 2048);
    // Set 3 can be selected but holds nothing, so the error comes only at the load. Set 4 is
    // already refused at selection.
    ASSERT_EQ(zySetParamInt(h_, "user_set_selector", 3), ZY_STATUS_OK);
    EXPECT_EQ(zySetParamInt(h_, "user_set_load", 0), ZY_STATUS_USERSET_EMPTY);
    EXPECT_EQ(zySetParamInt(h_, "user_set_selector", 4), ZY_STATUS_BAD_ARGUMENT);
    std::remove(path.c_str());
}

class Params4096 : public OpenCamera {
protected:
    void SetUp() override {
        serial_ = 0x00001226;  // masked 38: the 4096-column sensor
        sensor_ = ZYEMU_SENSOR_4096;
        // The base SetUp must come last, because it uses the serial number and sensor chosen
        // above.
        OpenCamera::SetUp();
    }
};

TEST_F(Params4096, TheModelWithoutSensorReaders) {
    int32_t v = 0;
    // Reading width fails on this model, yet the serial number is still available, as eight
    // hexadecimal digits with leading zeros.
    EXPECT_EQ(zyGetParamInt(h_, "width", &v), ZY_STATUS_NOT_IMPLEMENTED);
    char text[16] = {};
    uint32_t size = sizeof text, type = ZY_TYPE_STRING;
    ASSERT_EQ(zyGetParam(h_, "device_serial_number", text, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(std::string(text, size), "00001226");
}

}  // namespace
