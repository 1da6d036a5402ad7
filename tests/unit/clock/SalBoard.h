// A sensor abstraction context on one emulated camera, opened the way the
// device core opens it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "CameraLink.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"

class SalBoard : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_TRUE(link_.open(0));
        link_.bind(ctx_, SAL_SENSOR_KIND_CMV20000, 8);
        trace();
    }
    // The register accesses since the last call.
    std::vector<zyemu_access> trace() { return drainTrace(cam_); }
    zyemu_clock clock() {
        zyemu_clock c{};
        EXPECT_EQ(zyemu_get_clock(cam_, &c), 0);
        return c;
    }

    int cam_ = -1;
    CameraLink link_;
    dalhand &dal_ = link_.dal;
    dalctx &dctx_ = link_.ctx;
    salctx ctx_{};
};
