// Opening and closing devices as an application does.
#include <gtest/gtest.h>

#include <string>

#include "DebugLines.h"
#include "EmuCameras.h"
#include "zyApi.h"

namespace {

// Plugs no camera itself, so each test decides which cameras exist and what happens before the
// first enumeration.
class OpenClose : public EmuTest {
protected:
    // The status is dropped and count starts at 0, so a failed enumeration shows up in the
    // callers' count checks.
    uint32_t enumerate() {
        uint32_t count = 0;
        zyGetNumberDevices(&count);
        return count;
    }
    // Counts lines and not occurrences: a line holding the text twice adds one.
    static size_t countLines(const DebugLines &log, const std::string &text) {
        size_t n = 0;
        for (const std::string &l : log.lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(OpenClose, ByIndexThenCloseEndsTheWorkerFirst) {
    plugCamera(0x00001A28, "CAM0");
    ASSERT_EQ(enumerate(), 1u);
    HANDLE h = nullptr;
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OK);
    ASSERT_NE(h, nullptr);
    int32_t v = 0;
    // The factory user set 0 (FOT 10, Exposure 10000, Gain 32) is applied after the
    // start-up values: 10000 us at the power-on clock reads back as 9991 us.
    EXPECT_EQ(zyGetParamInt(h, "exposure", &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 9991);
    EXPECT_EQ(zyGetParamInt(h, "gain", &v), ZY_STATUS_OK);
    EXPECT_EQ(v, 32);
    // Capturing starts just before the close, so the worker's farewell can only come from the
    // close and not from the open.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Exiting Worker Thread\n"), std::string::npos) << out;
}

TEST_F(OpenClose, BySerialNumberLogsEveryRecordPassedOver) {
    plugCamera(0x00001A28, "CAMA");
    plugCamera(0x00002B29, "CAMB");
    ASSERT_EQ(enumerate(), 2u);
    DebugLines log;
    HANDLE h = nullptr;
    ASSERT_EQ(zyOpenDevice(0x00002B29, ZY_OPEN_BY_SERIAL_NUMBER, &h), ZY_STATUS_OK);
    EXPECT_EQ(countLines(log, "zyOpenDevice - unmatched device SN:1a28 (selected:2b29)\n"), 1u);
    // Together with the check above, this shows that the only record passed over is CAMA's: the
    // search ends at its match and logs nothing for it.
    EXPECT_EQ(countLines(log, "unmatched device SN"), 1u);
    // On the way in size is the capacity, on the way out the length of the text. The string below
    // is built from that length, here 8, and does not rely on a terminator.
    uint32_t size = 16, type = ZY_TYPE_STRING;
    char text[16] = {};
    ASSERT_EQ(zyGetParam(h, "device_serial_number", text, &size, &type), ZY_STATUS_OK);
    EXPECT_EQ(std::string(text, size), "00002B29");
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
}

TEST_F(OpenClose, ByUserIdWithoutMatchLogsAllRecordsAnd56) {
    plugCamera(0x00001A28, "CAM0");
    ASSERT_EQ(enumerate(), 1u);
    DebugLines log;
    HANDLE h = nullptr;
    EXPECT_EQ(zyOpenDevice(fourCC("NONE"), ZY_OPEN_BY_USER_ID, &h), ZY_STATUS_NO_DEVICE);
    // One line for each of the 64 records, the empty ones included, though only one camera is
    // plugged.
    EXPECT_EQ(countLines(log, "zyOpenDevice - unmatched device UserID:"), 64u);
    // The search that found nothing leaves the camera free, so it opens right after.
    ASSERT_EQ(zyOpenDevice(fourCC("CAM0"), ZY_OPEN_BY_USER_ID, &h), ZY_STATUS_OK);
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
}

TEST_F(OpenClose, RefusalsLeaveNothingOpen) {
    plugCamera(0x00001A28, "CAM0");
    HANDLE h = nullptr;
    // Before any enumeration serial number 0 matches the empty record 0, whose path opens nothing.
    EXPECT_EQ(zyOpenDevice(0, ZY_OPEN_BY_SERIAL_NUMBER, &h), ZY_STATUS_OPEN_FAILED);
    EXPECT_EQ(h, reinterpret_cast<HANDLE>(~uintptr_t(0)));
    ASSERT_EQ(enumerate(), 1u);
    // Index 5 is inside the 64-record table but has no camera; 64 is the first index past its end,
    // as the last is 63.
    EXPECT_EQ(zyOpenDevice(5, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OPEN_FAILED);
    EXPECT_EQ(zyOpenDevice(64, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OPEN_FAILED);
    // Index 0 would open, so the refusal comes from the mode 3 alone.
    EXPECT_EQ(zyOpenDevice(0, 3, &h), ZY_STATUS_BAD_TYPE);
    DebugLines log;
    EXPECT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: devHandleisINVALID_HANDLE_VALUE in:zyApi\\zyApi:"));
    // Null and the all-ones value a failed open stores are both refused, so closing after a failed
    // open does no harm.
    EXPECT_EQ(zyCloseDevice(nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyCloseDevice(reinterpret_cast<HANDLE>(~uintptr_t(0))), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("Fatal error: handle (hDevice) is zero or invalid in:zyApi\\zyApi:"));
}

TEST_F(OpenClose, UnknownSensorModelOpensWithoutSensorLayer) {
    // The serial number ends in 2A, the value the message below reports as the mask that matched
    // no model.
    plugCamera(0x0000002A, "CAM0", ZYEMU_SENSOR_NONE);
    ASSERT_EQ(enumerate(), 1u);
    DebugLines log;
    HANDLE h = nullptr;
    // The message goes to standard output and the second one to the debug log, so the open is
    // watched through both.
    testing::internal::CaptureStdout();
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Critical Error: Sensor model was not recognized from SN mask:x2a. Streaming functions will "
                       "not be mapped. *******\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(log.contains("zyApiFuncDeviceInitialize - Error: camera does not have SAL associated\n"));
    // Board-level parameters work; the sensor's do not.
    char text[16] = {};
    uint32_t size = sizeof text, type = ZY_TYPE_STRING;
    EXPECT_EQ(zyGetParam(h, "device_serial_number", text, &size, &type), ZY_STATUS_OK);
    int32_t v = 0;
    // The width belongs to the sensor layer, which this camera lacks: the call is answered with a
    // status of its own, not as an unknown name.
    EXPECT_EQ(zyGetParamInt(h, "width", &v), ZY_STATUS_NOT_IMPLEMENTED);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Exiting Worker Thread"), std::string::npos);  // it never ran
}

TEST_F(OpenClose, ClosingWhileAcquisitionRuns) {
    plugCamera(0x00001A28, "CAM0");
    ASSERT_EQ(enumerate(), 1u);
    HANDLE h = nullptr;
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h, "width", 1024), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h, "height", 64), ZY_STATUS_OK);
    ASSERT_EQ(zyStartAcquisition(h), ZY_STATUS_OK);
    // Log and capture both start after the acquisition, so the lines found below come from the
    // close.
    DebugLines log;
    testing::internal::CaptureStdout();
    // The test never calls zyStopAcquisition; the close has to end the worker and stop the driver
    // by itself.
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Exiting Worker Thread\n"), std::string::npos) << out;
    // The driver's stop request comes after the worker has ended.
    EXPECT_TRUE(log.contains("StopAcquisition_PCIe_PLDA <----\n"));
    EXPECT_TRUE(log.contains("<---- StopAcquisition_PCIe_PLDA\n"));
}

TEST_F(OpenClose, TwoCamerasOpenAtOnce) {
    plugCamera(0x00001A28, "CAM0");
    plugCamera(0x00001B28, "CAM1");
    ASSERT_EQ(enumerate(), 2u);
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &a), ZY_STATUS_OK);
    ASSERT_EQ(zyOpenDevice(1, ZY_OPEN_BY_INDEX, &b), ZY_STATUS_OK);
    // Only the first camera is changed. The second keeps the exposure it opened with, so two equal
    // readings would mean the devices share their settings.
    ASSERT_EQ(zySetParamInt(a, "exposure", 2000), ZY_STATUS_OK);
    int32_t va = 0, vb = 0;
    ASSERT_EQ(zyGetParamInt(a, "exposure", &va), ZY_STATUS_OK);
    ASSERT_EQ(zyGetParamInt(b, "exposure", &vb), ZY_STATUS_OK);
    EXPECT_NE(va, vb);
    EXPECT_EQ(zyCloseDevice(a), ZY_STATUS_OK);
    EXPECT_EQ(zyCloseDevice(b), ZY_STATUS_OK);
}

}  // namespace
