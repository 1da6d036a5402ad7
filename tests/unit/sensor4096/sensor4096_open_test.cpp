// Opening a camera whose serial number selects the 4096-column sensor, as an
// application does.
#include <gtest/gtest.h>

#include <vector>

#include "EmuCameras.h"
#include "zyApi.h"
#include "zyApi/zyApiDevice.h"

namespace {

// Opens an emulated camera through the exported functions, then checks the result in the emulated
// sensor and board, in the device's internal context and through the temperature parameter. The
// camera is plugged in before the devices are counted, and counted before index 0 is opened.
class Sensor4096Open : public EmuTest {};

TEST_F(Sensor4096Open, InitialisationTrainsTheLinkAndKeepsTheWindow) {
    const int cam = plugCamera(0x00000026, "S496", ZYEMU_SENSOR_4096);  // masked: 38
    uint32_t count = 0;
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    ASSERT_EQ(count, 1u);
    HANDLE h = nullptr;
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OK);

    zyemu_sensor_status s{};
    ASSERT_EQ(zyemu_get_sensor_status(cam, &s), 0);
    EXPECT_EQ(s.trained, 1u);
    // One request together with a trained link means the first attempt succeeded.
    EXPECT_EQ(s.training_requests, 1u);
    uint32_t v = 0;
    ASSERT_EQ(zyemu_sensor_read(cam, 98, &v), 0);
    EXPECT_EQ(v, 39177u);  // a 16-bit start-up value
    ASSERT_EQ(zyemu_sensor_read(cam, 122, &v), 0);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(zyemu_fpga_read(cam, 26, &v), 0);
    EXPECT_EQ(v, 1u);
    // The synthesiser keeps its power-on setting.
    zyemu_clock c{};
    ASSERT_EQ(zyemu_get_clock(cam, &c), 0);
    EXPECT_EQ(c.reconfigurations, 0u);
    EXPECT_EQ(c.output_mhz[0], 240.0);

    {
        // The inner scope ends this use of the device before the handle is used again and closed.
        const ZyDeviceUse use(h);
        ASSERT_TRUE(use);
        EXPECT_EQ(use.get()->salctx.width, 4096u);
        EXPECT_EQ(use.get()->salctx.height, 3072u);
        EXPECT_EQ(use.get()->salctx.sensor_kind, 3u);
        EXPECT_EQ(use.get()->salctx.sensor_register_width, 16u);
    }
    float t = 0.0f;
    ASSERT_EQ(zySetParamInt(h, "device_temperature_selector", 0), ZY_STATUS_OK);
    ASSERT_EQ(zyGetParamFloat(h, "device_temperature", &t), ZY_STATUS_OK);
    // The tolerance is one count of the sensor's temperature reading at 240 MHz: 144 / 240 = 0.6
    // degrees.
    EXPECT_NEAR(t, 40.0, 0.6);  // the emulated die's power-on 40 degrees
    // Whatever the close prints is captured and dropped, which keeps it out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
}

}  // namespace
