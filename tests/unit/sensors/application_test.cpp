// The CMV20000 model as an application meets it through the exported
// functions: the start-up at open, and parameters that reach the sensor.
#include <string>

#include "EmuCameras.h"
#include "zyApi.h"

namespace {

// Runs the CMV20000 model through the exported functions alone and compares what they report with
// what the emulated sensor is doing. The fixture plugs in a camera, counts the devices, opens
// index 0 while capturing the printed text, and closes the handle in the teardown. Tests set or
// read parameters by name and check them against the emulator's frame and training state.
class Application : public EmuTest {
protected:
    void openCamera() {
        cam_ = plugCamera(0x00001A28, "CAM0");
        uint32_t n = 0;
        ASSERT_EQ(zyGetNumberDevices(&n), ZY_STATUS_OK);
        ::testing::internal::CaptureStdout();
        const uint32_t st = zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h_);
        out_ = ::testing::internal::GetCapturedStdout();
        // The status is checked after the capture has ended; an ASSERT between the two would
        // return with the output still captured.
        ASSERT_EQ(st, ZY_STATUS_OK);
    }
    void TearDown() override {
        // The handle is null when the test stopped before opening. The device is closed before the
        // base class tears down.
        if (h_) {
            ::testing::internal::CaptureStdout();
            zyCloseDevice(h_);
            ::testing::internal::GetCapturedStdout();
        }
        EmuTest::TearDown();
    }
    zyemu_sensor_status sensor() {
        zyemu_sensor_status s{};
        EXPECT_EQ(zyemu_get_sensor_status(cam_, &s), 0);
        return s;
    }
    zyemu_frame_info frame() {
        zyemu_frame_info f{};
        EXPECT_EQ(zyemu_get_frame_info(cam_, &f), 0);
        return f;
    }
    int32_t getInt(const char *name) {
        // A failed read that leaves v alone yields -1, which becomes a huge number in the unsigned
        // comparisons and cannot pass for a real size.
        int32_t v = -1;
        EXPECT_EQ(zyGetParamInt(h_, name, &v), ZY_STATUS_OK) << name;
        return v;
    }

    int cam_ = -1;
    HANDLE h_ = nullptr;
    std::string out_;
};

TEST_F(Application, OpenTrainsTheLinkOnce) {
    openCamera();
    EXPECT_NE(out_.find("CMV Serdes training please wait...\n."), std::string::npos) << out_;
    EXPECT_EQ(sensor().trained, 1u);
    EXPECT_EQ(sensor().training_requests, 1u);
    // What the parameters report is what the sensor runs.
    EXPECT_EQ(static_cast<uint32_t>(getInt("exposure")), frame().exposure_us);
    EXPECT_EQ(static_cast<uint32_t>(getInt("width")), frame().columns);
    EXPECT_EQ(static_cast<uint32_t>(getInt("height")), frame().rows);
}

TEST_F(Application, ParametersReachTheSensor) {
    openCamera();
    ASSERT_EQ(zySetParamInt(h_, "width", 320), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "offsetX", 640), ZY_STATUS_OK);
    EXPECT_EQ(frame().columns, 320u);
    EXPECT_EQ(frame().x0, 640u);
    const int32_t at240 = getInt("exposure");
    ::testing::internal::CaptureStdout();
    const uint32_t st = zySetParamFloat(h_, "freq", 120.0f);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, ZY_STATUS_OK);
    EXPECT_NE(out.find("Frequency set to 120.00\n"), std::string::npos) << out;
    float f = 0;
    ASSERT_EQ(zyGetParamFloat(h_, "freq", &f), ZY_STATUS_OK);
    EXPECT_EQ(f, 120.0f);
    EXPECT_EQ(sensor().trained, 1u);
    // The same counts last twice as long at half the clock.
    const int32_t at120 = getInt("exposure");
    // Readings are whole microseconds, so a fraction lost at 240 MHz counts double here; hence the
    // margin of 2.
    EXPECT_NEAR(at120, 2 * at240, 2);
    EXPECT_EQ(static_cast<uint32_t>(at120), frame().exposure_us);
}

TEST_F(Application, SensorThatNeverTrainsStillOpensAfterTheBound) {
    cam_ = plugCamera(0x00001A28, "CAM0");
    // Has to be set between plugging in and opening, since the training runs inside the open. That
    // is why openCamera() is not used here.
    ASSERT_EQ(zyemu_set_training_failures(cam_, ZYEMU_TRAINING_NEVER), 0);
    uint32_t n = 0;
    ASSERT_EQ(zyGetNumberDevices(&n), ZY_STATUS_OK);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h_), ZY_STATUS_OK);  // the start-up's status is not the open's
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(sensor().trained, 0u);
    // The start-up stops after 50 attempts and the open goes on, leaving a valid handle for the
    // teardown to close.
    EXPECT_EQ(sensor().training_requests, 50u);
}

}  // namespace
