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
#include "SalOnEmulator.h"
#include "zyApi/zyApiFunc.h"

class SalTest : public SalOnEmulator {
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

    // Attaches with the board's table, at the frequency the device open sets.
    void open() {
        attach(sensor(), SAL_WK_InitHandlers);
        ctx_.frequency = 240.0f;
    }
    void close() { detach(); }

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
};

inline bool operator==(const zyemu_access &a, const zyemu_access &b) {
    return a.reg == b.reg && a.value == b.value && a.is_write == b.is_write;
}
inline std::ostream &operator<<(std::ostream &os, const zyemu_access &a) {
    return os << (a.is_write ? "W" : "R") << a.reg << "=0x" << std::hex << a.value << std::dec;
}
