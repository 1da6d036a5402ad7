// One camera with a device file and the board's I/O entries bound to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "SalOnEmulator.h"
#include "zyApi/zyApiFunc.h"

// Opens one emulated camera per test and offers checked shortcuts: reg reads an FPGA register from
// the emulator's side, while get and set call library accessors on ctx_.
class IoTest : public SalOnEmulator {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        openCamera(0x00001A28, ZYEMU_SENSOR_CMV20000, SAL_WK_InitHandlers);
    }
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
    // A failed ASSERT ends only this helper, so the calling test still runs on.
    void set(uint32_t (*fn)(salctx *, uint32_t), uint32_t v) { ASSERT_EQ(fn(&ctx_, v), ZY_STATUS_OK); }
};
