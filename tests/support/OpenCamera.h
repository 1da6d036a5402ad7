// Fixture: a clean machine with one emulated camera, enumerated and opened.
#pragma once

#include <gtest/gtest.h>

#include "EmuCameras.h"
#include "zyApi.h"

class OpenCamera : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        // The camera is plugged in before the devices are counted, and counted before index 0 is
        // opened.
        cam_ = plugCamera(serial_, "CAM0", sensor_);
        uint32_t count = 0;
        ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
        ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h_), ZY_STATUS_OK);
    }
    void TearDown() override {
        // The handle is still null when the set-up stopped early. Closing comes before the reset,
        // while the camera still exists.
        if (h_ != nullptr) {
            EXPECT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
        }
        EmuTest::TearDown();
    }
    int32_t getInt(const char *name) {
        // A failed read is reported under the parameter's name and gives -1.
        int32_t v = -1;
        EXPECT_EQ(zyGetParamInt(h_, name, &v), ZY_STATUS_OK) << name;
        return v;
    }

    uint32_t serial_ = 0x00001A28;
    uint32_t sensor_ = ZYEMU_SENSOR_CMV20000;
    int cam_ = -1;
    HANDLE h_ = nullptr;
};
