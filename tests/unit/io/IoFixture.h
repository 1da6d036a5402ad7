// One camera with a device file and the board's I/O entries bound to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CameraLink.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"

class IoTest : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_TRUE(link_.open(0));
        link_.bind(ctx_, SAL_SENSOR_KIND_CMV20000, 8);
        SAL_WK_InitHandlers(&sal_);
        trace();
    }
    // Register accesses since the last call.
    std::vector<zyemu_access> trace() { return drainTrace(cam_); }
    uint32_t reg(uint32_t r) {
        uint32_t v = 0;
        EXPECT_EQ(zyemu_fpga_read(cam_, r, &v), 0);
        return v;
    }
    uint32_t get(uint32_t (*fn)(salctx *, uint32_t *)) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(fn(&ctx_, &v), ZY_STATUS_OK);
        return v;
    }
    void set(uint32_t (*fn)(salctx *, uint32_t), uint32_t v) { ASSERT_EQ(fn(&ctx_, v), ZY_STATUS_OK); }
    // Empties the camera's queue as the device front's flush does (board, then driver access
    // layer): a buffer is revoked only once the camera cannot write into it.
    void flushQueue() {
        ASSERT_EQ(sal_.FlushQueue(&ctx_, 0), ZY_STATUS_OK);
        ASSERT_EQ(dal_.FlushQueue(&dctx_, 0), ZY_STATUS_OK);
    }

    int cam_ = -1;
    CameraLink link_;
    dalhand &dal_ = link_.dal;
    dalctx &dctx_ = link_.ctx;
    salctx ctx_{};
    salhand sal_{};
};
