// Edge cases of the parameter layer: text forms of the encoders, the parse rules,
// name splitting and the logged lines of the command parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DebugLines.h"
#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Adds a text read with an overrun check to the open camera that the base fixture provides through
// h_ and cam_.
class ParamEdges : public OpenCamera {
protected:
    // The parameter as text; the byte after the delivered text must stay untouched.
    uint32_t getText(const char *name, uint32_t capacity, std::string *text) {
        // The capacity must stay below 300, because the byte at buf[capacity] is inspected after
        // the call.
        char buf[300];
        std::memset(buf, '#', sizeof buf);
        // size carries the capacity in and the text's length out. On a failure *text keeps its
        // former content, so callers check the status first.
        uint32_t size = capacity, type = ZY_TYPE_STRING;
        uint32_t status = zyGetParam(h_, name, buf, &size, &type);
        if (status == ZY_STATUS_OK) {
            EXPECT_EQ(buf[capacity], '#') << name;
            *text = std::string(buf, size);
        }
        return status;
    }
};

TEST_F(ParamEdges, NumbersAsText) {
    // The ID needs more than 32 bits, so each width shows something different: the text is
    // lower-case hex without leading zeros, the 32-bit read keeps the low half 0x1A2B, and the
    // 64-bit read returns it whole.
    ASSERT_EQ(zyemu_board_set_device_id(cam_, 0x0000000500001A2Bull), 0);
    std::string text;
    ASSERT_EQ(getText("device_id", 32, &text), ZY_STATUS_OK);
    EXPECT_EQ(text, "500001a2b");
    int32_t low = 0;
    ASSERT_EQ(zyGetParamInt(h_, "device_id", &low), ZY_STATUS_OK);
    EXPECT_EQ(low, 0x1A2B);
    int64_t all = 0;
    ASSERT_EQ(zyGetParamInt64(h_, "device_id", &all), ZY_STATUS_OK);
    EXPECT_EQ(all, 0x0000000500001A2BLL);

    // A 32-bit value from 2^31 up prints as a negative decimal number.
    ASSERT_EQ(zySetParamInt(h_, "user_nvmem_addr", 3), ZY_STATUS_OK);
    // As an unsigned number -2 would be 4294967294, so the text tells which reading the encoder
    // uses.
    ASSERT_EQ(zySetParamInt(h_, "user_nvmem_dat", -2), ZY_STATUS_OK);
    ASSERT_EQ(getText("user_nvmem_dat", 32, &text), ZY_STATUS_OK);
    EXPECT_EQ(text, "-2");

    // A float as text has six decimals.
    float mhz = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "freq", &mhz), ZY_STATUS_OK);
    char expected[64];
    // The expected text is formatted from the value just read, so the test needs no exact clock
    // frequency.
    std::snprintf(expected, sizeof expected, "%f", static_cast<double>(mhz));
    ASSERT_EQ(getText("freq", 64, &text), ZY_STATUS_OK);
    EXPECT_EQ(text, expected);

    // The timestamp as decimal text lies between two reads of it.
    int64_t before = 0, after = 0;
    ASSERT_EQ(zyGetParamInt64(h_, "device_timestamp", &before), ZY_STATUS_OK);
    ASSERT_EQ(getText("device_timestamp", 32, &text), ZY_STATUS_OK);
    ASSERT_EQ(zyGetParamInt64(h_, "device_timestamp", &after), ZY_STATUS_OK);
    int64_t read = std::stoll(text);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);

    // A text exactly as long as the buffer fills it without a terminator.
    ASSERT_EQ(getText("device_serial_number", 8, &text), ZY_STATUS_OK);
    EXPECT_EQ(text, "00001A28");
}

TEST_F(ParamEdges, TextsThatDoNotFitGive104AndTheLengthNeeded) {
    struct Case {
        const char *name;
        const char *text;
    };
    const Case cases[] = {{"device_type", "Camera"}, {"device_model_name", "WK200"}, {"device_family_name", "WK"}};
    for (const Case &c : cases) {
        std::string text;
        ASSERT_EQ(getText(c.name, 64, &text), ZY_STATUS_OK) << c.name;
        EXPECT_EQ(text, c.text);
        // A capacity equal to the text length is enough: the terminator is not counted as needed
        // room.
        ASSERT_EQ(getText(c.name, static_cast<uint32_t>(std::strlen(c.text)), &text), ZY_STATUS_OK) << c.name;
        EXPECT_EQ(text, c.text);
        // One byte short: not a cut text reported as success.
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        // For "Camera" the offered size is 5; the call fails and size comes back as 6, with which
        // a second call would succeed.
        uint32_t size = static_cast<uint32_t>(std::strlen(c.text)) - 1, type = ZY_TYPE_STRING;
        EXPECT_EQ(zyGetParam(h_, c.name, buf, &size, &type), ZY_STATUS_BAD_SIZE) << c.name;
        EXPECT_EQ(size, std::strlen(c.text)) << c.name;
        // Every byte that was offered is zeroed, 5 of them for "Camera", so a caller who ignores
        // the status sees an empty text and not a shortened one.
        for (size_t i = 0; i + 1 < std::strlen(c.text); ++i) EXPECT_EQ(buf[i], '\0') << c.name;
    }
    // A version text needs room for 20 bytes; the reader's refusal is logged and returned.
    DebugLines log;
    // 8 bytes are fewer than the 20 needed, so the reader itself refuses.
    char small[8];
    EXPECT_EQ(zyGetParamString(h_, "device_version", small, sizeof small), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains(
        "Error on zyGetParam call (11) - pDev->salhand.GetDeviceVersion(&pDev->salctx, DeviceVersion, size)\n"));
}

TEST_F(ParamEdges, ParseRules) {
    struct Case {
        const char *text;
        uint32_t size;
        uint32_t status;
        int32_t exposure_set;  // -1: unchanged
    };
    // Sizes count the terminator where it is passed: "-" has size 2 and the empty text size 1.
    // "2000" with size 2 offers only "20". 4294967296 is 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {"  1500us", 9, ZY_STATUS_OK, 1500},  // blanks skipped, trailing characters ignored
        {"2000", 2, ZY_STATUS_OK, 20},        // at most size bytes are read
        {"-", 2, ZY_STATUS_BAD_VALUE, -1},
        {"", 1, ZY_STATUS_BAD_VALUE, -1},
        {"4294967296", 11, ZY_STATUS_BAD_VALUE, -1},  // no 32-bit number
        {"-99999999999999999999", 22, ZY_STATUS_BAD_VALUE, -1},
    };
    for (const Case &c : cases) {
        // Every case starts from 3000, so a refused text that still changed the exposure would be
        // noticed.
        ASSERT_EQ(zySetParamInt(h_, "exposure", 3000), ZY_STATUS_OK);
        int32_t reference = getInt("exposure");
        // The camera rounds exposures, so the number set is not always the number read. The
        // reference comes from setting the same number as an integer and reading it back; the
        // exposure then returns to 3000, so that the text alone must bring about the change.
        if (c.exposure_set >= 0) {
            ASSERT_EQ(zySetParamInt(h_, "exposure", c.exposure_set), ZY_STATUS_OK);
            reference = getInt("exposure");
            ASSERT_EQ(zySetParamInt(h_, "exposure", 3000), ZY_STATUS_OK);
        }
        EXPECT_EQ(zySetParam(h_, "exposure", c.text, c.size, ZY_TYPE_STRING), c.status) << c.text;
        EXPECT_EQ(getInt("exposure"), reference) << c.text;
    }
    // A float given for an integer is truncated toward zero; one no 32-bit field holds is refused.
    ASSERT_EQ(zySetParamInt(h_, "gain", 40), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamFloat(h_, "gain", 33.99f), ZY_STATUS_OK);
    EXPECT_EQ(getInt("gain"), 33);
    // Both signs of a value far outside 32 bits, and a NaN, must be refused before any conversion
    // to an integer; gain stays at 33 from the step above.
    for (float huge : {1e20f, -1e20f, std::nanf("")}) {
        EXPECT_EQ(zySetParamFloat(h_, "gain", huge), ZY_STATUS_BAD_VALUE) << huge;
        EXPECT_EQ(getInt("gain"), 33);
    }
    // Floats: text with "%f" rules, an integer as an unsigned number, sizes other than 4 refused.
    ASSERT_EQ(zySetParam(h_, "freq", "2.4e2 MHz", 10, ZY_TYPE_STRING), ZY_STATUS_OK);
    float mhz = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "freq", &mhz), ZY_STATUS_OK);
    // 2.4e2 is 240. The tolerance is there because the clock need not reach the requested
    // frequency exactly.
    EXPECT_NEAR(mhz, 240.0f, 0.5f);
    EXPECT_EQ(zySetParam(h_, "freq", "MHz", 4, ZY_TYPE_STRING), ZY_STATUS_BAD_VALUE);
    int16_t narrow = 240;
    EXPECT_EQ(zySetParam(h_, "freq", &narrow, 2, ZY_TYPE_INT), ZY_STATUS_BAD_SIZE);
    EXPECT_EQ(zySetParam(h_, "freq", &narrow, 2, ZY_TYPE_FLOAT), ZY_STATUS_BAD_SIZE);
    float f = 1500.0f;
    EXPECT_EQ(zySetParam(h_, "exposure", &f, 8, ZY_TYPE_FLOAT), ZY_STATUS_BAD_SIZE);
    // Minus one becomes the largest unsigned value, which is no type code.
    EXPECT_EQ(zySetParam(h_, "exposure", &f, 4, static_cast<uint32_t>(-1)), ZY_STATUS_BAD_TYPE);
}

TEST_F(ParamEdges, NameSplitting) {
    // The part before the first colon selects the parameter and the suffix need not be known. The
    // values alternate between 40 and 48 so that a write without effect shows.
    ASSERT_EQ(zySetParamInt(h_, "gain:direct_update", 40), ZY_STATUS_OK);
    EXPECT_EQ(getInt("gain"), 40);
    ASSERT_EQ(zySetParamInt(h_, "gain:anything:else", 48), ZY_STATUS_OK);
    EXPECT_EQ(getInt("gain"), 48);
    // With nothing before the colon the name is empty and matches no parameter.
    EXPECT_EQ(zySetParamInt(h_, ":value", 1), ZY_STATUS_UNKNOWN_NAME);
    EXPECT_EQ(zySetParamInt(h_, "gain:direct_update_x", 48), ZY_STATUS_OK);
    // Names are compared exactly, including upper and lower case.
    EXPECT_EQ(zySetParamInt(h_, "Gain", 40), ZY_STATUS_UNKNOWN_NAME);
    // The trailing blank is part of this parameter's name: with it the parameter is found and
    // refused as read-only, without it the name is unknown.
    EXPECT_EQ(zySetParamInt(h_, "lc_focal_length_min ", 40), ZY_STATUS_READ_ONLY);
    EXPECT_EQ(zySetParamInt(h_, "lc_focal_length_min", 40), ZY_STATUS_UNKNOWN_NAME);
    // Names and suffixes beyond the split buffers are unknown names, not overruns.
    std::string long_base(300, 'g');
    EXPECT_EQ(zySetParamInt(h_, long_base.c_str(), 1), ZY_STATUS_UNKNOWN_NAME);
    std::string long_suffix = "gain:" + std::string(300, 'v');
    EXPECT_EQ(zySetParamInt(h_, long_suffix.c_str(), 1), ZY_STATUS_UNKNOWN_NAME);
    // Still the value from before the two over-long names, so neither refused call reached the
    // gain.
    EXPECT_EQ(getInt("gain"), 48);
    std::string fits = "gain:" + std::string(254, 'v');  // 259 characters of suffix
    // Sets 32 and not 48 again, so the read below shows that the longest accepted name really took
    // effect.
    EXPECT_EQ(zySetParamInt(h_, fits.c_str(), 32), ZY_STATUS_OK);
    EXPECT_EQ(getInt("gain"), 32);
}

TEST_F(ParamEdges, CommandParametersLogTheirFailedCalls) {
    struct Case {
        const char *name;
        const char *value;
        uint32_t status;
        const char *line;
    };
    const Case cases[] = {
        {"nvmem_file_selector", "x", ZY_STATUS_BAD_VALUE,
         "Error on zySetParam call (101) - ParseParamInt(val, size, type, &file_id)\n"},
        {"nvmem_file_selector", "99", ZY_STATUS_FILE_NOT_FOUND,
         "Error on zySetParam call (200) - pDev->falctx._up.Set_FileSelector(&pDev->falctx, file_id)\n"},
        {"nvmem_file_unlock_key", "x", ZY_STATUS_BAD_VALUE,
         "Error on zySetParam call (101) - ParseParamInt(val, size, type, &key)\n"},
        {"user_set_selector", "x", ZY_STATUS_BAD_VALUE,
         "Error on zySetParam call (101) - ParseParamInt(val, size, type, &userset_id)\n"},
        {"user_set_save", "0", ZY_STATUS_NOT_IMPLEMENTED,
         "Error on zySetParam call (26) - USL_UserSetSave(&pDev->uslctx)\n"},
    };
    DebugLines log;
    for (const Case &c : cases) {
        // Cleared for each case, so a line logged by an earlier case cannot satisfy the check of a
        // later one.
        log.clear();
        // The size includes the terminator: "99" is passed with size 3.
        EXPECT_EQ(zySetParamString(h_, c.name, c.value, static_cast<uint32_t>(std::strlen(c.value) + 1)), c.status)
            << c.name << " " << c.value;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    // "user_set_load" takes no value: any type code and content runs it.
    float any = 1.5f;
    // The float 1.5 is cut to 1, so set 1 becomes the selected one. The load below then runs
    // despite its text value and fails only because that set is empty.
    EXPECT_EQ(zySetParam(h_, "user_set_selector", &any, 4, ZY_TYPE_FLOAT), ZY_STATUS_OK);
    EXPECT_EQ(zySetParam(h_, "user_set_load", "no number", 10, ZY_TYPE_STRING), ZY_STATUS_USERSET_EMPTY);
}

// Returns an empty string both for a file that cannot be opened and for an empty one. Binary mode
// keeps the bytes unchanged on every platform.
std::string readHostFile(const std::string &path) {
    std::string data;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
        std::fclose(f);
    }
    return data;
}

TEST_F(ParamEdges, AHostFileThatCannotBeReadLeavesTheFlashFileAlone) {
    const std::string dir = ::testing::TempDir();
    // Named by process too: suites of other build trees may run at the same time.
    const std::string tag = std::to_string(port::processId()) + "_" + std::to_string(cam_);
    const std::string in = dir + "/zy_edges_in_" + tag + ".bin";
    const std::string out = dir + "/zy_edges_out_" + tag + ".bin";
    // 5000 bytes are more than one chunk of readHostFile, which collects them in two reads of 4096
    // and 904.
    const std::string data(5000, 'z');
    {
        FILE *f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    // Passes the path with its terminator counted in the size. Setting either name parameter
    // starts the transfer at once, so the calls below are whole file copies.
    auto setPath = [this](const char *param, const std::string &path) {
        return zySetParamString(h_, param, path.c_str(), static_cast<uint32_t>(path.size() + 1));
    };
    // Selected first, because the transfers work on the flash file chosen last.
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 4), ZY_STATUS_OK);
    // The three statuses are kept and checked only after the capture has ended; an ASSERT in
    // between would return with standard output still captured.
    testing::internal::CaptureStdout();
    uint32_t written = setPath("nvmem_file_write_name", in);
    // A directory opens for reading but yields no bytes.
    uint32_t from_dir = setPath("nvmem_file_write_name", dir);
    // Read back after the failed write: if that write had emptied or cut the flash file before
    // noticing the error, the comparison below would fail.
    uint32_t read_back = setPath("nvmem_file_read_name", out);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(written, ZY_STATUS_OK);
    EXPECT_EQ(from_dir, ZY_STATUS_HOST_FILE_FAILED);
    ASSERT_EQ(read_back, ZY_STATUS_OK);
    EXPECT_EQ(readHostFile(out), data);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

TEST_F(ParamEdges, ALogLineLongerThanItsBufferIsCut) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a host path of over 1100 characters, longer than Windows' paths";
#endif
    // A host path of over 1100 characters makes the transfer's log line too long.
    std::string path = ::testing::TempDir() + "/zy_long_" + std::to_string(port::processId());
    std::vector<std::string> dirs{path};
    ASSERT_TRUE(port::makeDir(path)) << path;
    // Each round adds 201 characters, as one directory name of over a thousand would exceed usual
    // file system limits. Every level is created before the next, since a directory needs its
    // parent.
    while (path.size() < 1100) {
        path += "/" + std::string(200, 'd');
        ASSERT_TRUE(port::makeDir(path)) << path;
        dirs.push_back(path);
    }
    path += "/file.bin";
    ASSERT_EQ(zySetParamInt(h_, "nvmem_file_selector", 4), ZY_STATUS_OK);
    DebugLines log;
    testing::internal::CaptureStdout();
    uint32_t status =
        zySetParamString(h_, "nvmem_file_read_name", path.c_str(), static_cast<uint32_t>(path.size() + 1));
    testing::internal::GetCapturedStdout();
    // Only the log line is cut: the transfer itself succeeds with the full path, here with 0
    // bytes.
    EXPECT_EQ(status, ZY_STATUS_OK);
    bool found = false;
    for (const std::string &l : log.lines()) {
        // rfind with position 0 matches only at the start of the line, so this skips every line
        // without that prefix.
        if (l.rfind("zyApi: Read ", 0) != 0) continue;
        found = true;
        // 1023 characters fit a 1024-byte buffer with its terminator. The fixed words take 39 of
        // them, which leaves 984 for a path of more than 1100.
        EXPECT_EQ(l.size(), 1023u);
        EXPECT_EQ(l, ("zyApi: Read 0 bytes from flash to file " + path).substr(0, 1023));
    }
    // Without this the test would pass when no such line was logged at all.
    EXPECT_TRUE(found);
    std::remove(path.c_str());
    // Goes from the deepest directory outwards, after the file is gone, because a directory must
    // be empty to be removed.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) port::removeDir(*it);
}

// Attaches an emulated zoom lens and turns lens control on, so the lc_ parameters have something
// to act on. Its helpers ask the emulator directly and so show what reached the camera, not what
// the API reports.
class ParamLens : public OpenCamera {
protected:
    void SetUp() override {
        OpenCamera::SetUp();
        // The lens is in place before lens control is enabled. 18 and 55 are the focal lengths the
        // test reads back.
        ASSERT_EQ(zyemu_set_lens(cam_, ZYEMU_LENS_ZOOM, 18, 55, 20, 200), 0);
        ASSERT_EQ(zySetParamInt(h_, "lc_enable", 1), ZY_STATUS_OK);
    }
    // The other values are fetched only because the call delivers them together. If it fails, the
    // result is 0 along with a recorded failure.
    uint32_t rawAperture() {
        uint32_t raw = 0, stab = 0, powered = 0;
        int32_t focus = 0;
        EXPECT_EQ(zyemu_get_lens(cam_, &raw, &focus, &stab, &powered), 0);
        return raw;
    }
    // Register writes since the last call (the worker only reads).
    uint32_t registerWrites() {
        uint32_t writes = 0, count = 0;
        zyemu_access trace[256];
        // A full batch of 256 may have more behind it, so the loop goes on until a shorter one
        // arrives; after exactly 256 entries one more call returns 0 and ends it.
        do {
            EXPECT_EQ(zyemu_trace(cam_, trace, 256, &count), 0);
            for (uint32_t i = 0; i < count; ++i) writes += trace[i].is_write ? 1 : 0;
        } while (count == 256);
        return writes;
    }
};

TEST_F(ParamLens, ValuesAndCommandsWithALens) {
    EXPECT_EQ(getInt("lc_focal_length_min "), 18);
    EXPECT_EQ(getInt("lc_focal_length_max"), 55);
    EXPECT_EQ(getInt("lc_is_zoom"), 1);
    int64_t enabled = 0;
    ASSERT_EQ(zyGetParamInt64(h_, "lc_enable", &enabled), ZY_STATUS_OK);
    EXPECT_EQ(enabled, 1);

    // The count keeps its low 16 bits: 65541 acts as 5.
    ASSERT_EQ(zySetParamInt(h_, "lc_fstop_count", 5), ZY_STATUS_OK);
    int32_t count5 = getInt("lc_fstop_count");
    uint32_t raw5 = rawAperture();
    // Closing moves the aperture away first; otherwise a second write that did nothing would still
    // match the recorded values.
    ASSERT_EQ(zySetParamInt(h_, "lc_fstop_close", 0), ZY_STATUS_OK);
    ASSERT_NE(rawAperture(), raw5);
    // 65541 is 65536 + 5, so its low 16 bits are 5.
    ASSERT_EQ(zySetParamInt(h_, "lc_fstop_count", 65541), ZY_STATUS_OK);
    EXPECT_EQ(getInt("lc_fstop_count"), count5);
    EXPECT_EQ(rawAperture(), raw5);

    // The close and open commands run whatever the value and its type code.
    int32_t i = 12345;
    float f = -3.0f;
    // The open command gets an integer here and a float further down, the close a text between
    // them; both opens must end at the same raw aperture.
    ASSERT_EQ(zySetParam(h_, "lc_fstop_open", &i, 4, ZY_TYPE_INT), ZY_STATUS_OK);
    uint32_t open_raw = rawAperture();
    ASSERT_EQ(zySetParam(h_, "lc_fstop_close", "none", 5, ZY_TYPE_STRING), ZY_STATUS_OK);
    EXPECT_NE(rawAperture(), open_raw);
    ASSERT_EQ(zySetParam(h_, "lc_fstop_open", &f, 4, ZY_TYPE_FLOAT), ZY_STATUS_OK);
    EXPECT_EQ(rawAperture(), open_raw);

    // Stabiliser: 0 sends nothing to the camera; any other value activates, then deactivates.
    registerWrites();
    ASSERT_EQ(zySetParamInt(h_, "lc_is_enable", 0), ZY_STATUS_OK);
    EXPECT_EQ(registerWrites(), 0u);
    ASSERT_EQ(zySetParamInt(h_, "lc_is_enable", 7), ZY_STATUS_OK);
    EXPECT_GT(registerWrites(), 0u);
    // stabiliser starts at 1 so that the 0 expected below must come from the emulator and not from
    // the initial value.
    uint32_t raw = 0, stabiliser = 1, powered = 0;
    int32_t focus = 0;
    ASSERT_EQ(zyemu_get_lens(cam_, &raw, &focus, &stabiliser, &powered), 0);
    EXPECT_EQ(stabiliser, 0u);

    // 256 passes its low byte 0: lens control ends.
    ASSERT_EQ(zySetParamInt(h_, "lc_enable", 256), ZY_STATUS_OK);
    ASSERT_EQ(zyGetParamInt64(h_, "lc_enable", &enabled), ZY_STATUS_OK);
    EXPECT_EQ(enabled, 0);
    int32_t v = 0;
    // The name is still known, but the answer changes from a value to a refusal, because focal
    // lengths can be read only while lens control is on.
    EXPECT_EQ(zyGetParamInt(h_, "lc_focal_length_min ", &v), ZY_STATUS_LENS_NOT_ENABLED);
}

}  // namespace
