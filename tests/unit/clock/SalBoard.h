// A sensor abstraction context on one emulated camera, opened the way the
// device core opens it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "SalOnEmulator.h"
#include "zyApi/zyApiFunc.h"

class SalBoard : public SalOnEmulator {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        openCamera(0x00001A28, ZYEMU_SENSOR_CMV20000, nullptr);
    }
    zyemu_clock clock() {
        zyemu_clock c{};
        EXPECT_EQ(zyemu_get_clock(cam_, &c), 0);
        return c;
    }
};
