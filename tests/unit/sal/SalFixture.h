// A camera opened the way the device core opens it: its device file, the driver
// access table and a sensor abstraction context on top.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "DebugLines.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"

class SalTest : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0", sensor());
        open();
    }
    void TearDown() override {
        close();
        EmuTest::TearDown();
    }
    virtual uint32_t sensor() const { return ZYEMU_SENSOR_CMV20000; }

    void open() {
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_EQ(DAL_PCIe_Open(&dctx_, zyApiFuncRegistry()[0].path), ZY_STATUS_OK);
        DAL_PCIe_InitHandlers(&dal_);
        ctx_ = salctx{};
        ctx_.dalctx = &dctx_;
        ctx_.dalhand = &dal_;
        const bool cmv = sensor() == ZYEMU_SENSOR_CMV20000;
        ctx_.sensor_kind = cmv ? SAL_SENSOR_KIND_CMV20000 : SAL_SENSOR_KIND_4096;
        ctx_.sensor_register_width = cmv ? 8 : 16;
        ctx_.frequency = 240.0f;
        sal_ = salhand{};
        SAL_WK_InitHandlers(&sal_);
        trace();
    }
    void close() { DAL_PCIe_Close(&dctx_); }
    // Empties the camera's queue as the device front's flush does (board, then driver access
    // layer): a buffer is revoked only once the camera cannot write into it.
    void flushQueue() {
        ASSERT_EQ(sal_.FlushQueue(&ctx_, 0), ZY_STATUS_OK);
        ASSERT_EQ(dal_.FlushQueue(&dctx_, 0), ZY_STATUS_OK);
    }

    // The register accesses since the last call.
    std::vector<zyemu_access> trace() {
        std::vector<zyemu_access> out(65536);
        uint32_t n = 0;
        EXPECT_EQ(zyemu_trace(cam_, out.data(), static_cast<uint32_t>(out.size()), &n), 0);
        out.resize(n);
        return out;
    }
    // Raw flash words in the byte order the library reads them (lowest address least significant).
    void flashWord(uint32_t addr, uint32_t value) {
        uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        ASSERT_EQ(zyemu_flash_write(cam_, addr, b, 4), 0);
    }
    uint32_t flashWord(uint32_t addr) {
        uint8_t b[4] = {};
        EXPECT_EQ(zyemu_flash_read(cam_, addr, b, 4), 0);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }

    int cam_ = -1;
    dalctx dctx_{};
    dalhand dal_{};
    salctx ctx_{};
    salhand sal_{};
};

inline bool operator==(const zyemu_access &a, const zyemu_access &b) {
    return a.reg == b.reg && a.value == b.value && a.is_write == b.is_write;
}
inline std::ostream &operator<<(std::ostream &os, const zyemu_access &a) {
    return os << (a.is_write ? "W" : "R") << a.reg << "=0x" << std::hex << a.value << std::dec;
}
