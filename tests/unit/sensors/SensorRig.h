// A camera of the wanted sensor kind, opened through its device file, with the
// sensor layer's context and table set up as the device open does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "SAL/SAL_CMV20000.h"
#include "SalOnEmulator.h"
#include "zyApi/zyApiFunc.h"

class SensorRig : public SalOnEmulator {
protected:
    // Serial numbers whose mask selects the model of the board's sensor.
    static constexpr uint32_t kCmvSerial = 0x00001A28;   // mask 40
    static constexpr uint32_t k4096Serial = 0x00001A26;  // mask 38

    void SetUp() override { EmuTest::SetUp(); }

    void open(uint32_t sensor = ZYEMU_SENSOR_CMV20000) {
        const bool cmv = sensor == ZYEMU_SENSOR_CMV20000;
        openCamera(cmv ? kCmvSerial : k4096Serial, sensor, cmv ? SAL_CMV20000_InitHandlers : SAL_WK_InitHandlers);
        ctx_.width = cmv ? 5120 : 4096;
        ctx_.height = cmv ? 3840 : 3072;
    }

    // For frames: step mode, a CMV20000 with the driver's acquisition started, the sensor at its defaults.
    void openForFrames() {
        ASSERT_EQ(zyemu_set_step_mode(1), 0);
        open(ZYEMU_SENSOR_CMV20000);
        ASSERT_EQ(dal_.StartAcquisition(&dctx_), ZY_STATUS_OK);
        ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
    }
    // Revokes a buffer of openForFrames() (when announced), frees its page-aligned memory, stops the driver.
    void closeFrames(void *buffer, uint8_t *memory) {
        if (buffer) {
            flushQueue();  // a buffer still in the camera's queue is not revoked
            EXPECT_EQ(dal_.RevokeBuffer(&dctx_, buffer, nullptr, nullptr), ZY_STATUS_OK);
        }
        if (memory) ::operator delete(memory, std::align_val_t(4096));
        if (plat::isValid(link_.ctx.file)) dal_.StopAcquisition(&dctx_);
    }

    uint32_t sensorReg(uint32_t reg) {
        uint32_t v = 0xDEAD;
        EXPECT_EQ(zyemu_sensor_read(cam_, reg, &v), 0);
        return v;
    }
    uint32_t protocolErrors() {
        zyemu_counters c{};
        EXPECT_EQ(zyemu_get_counters(cam_, &c), 0);
        return c.protocol_errors;
    }
    zyemu_sensor_status status() {
        zyemu_sensor_status s{};
        EXPECT_EQ(zyemu_get_sensor_status(cam_, &s), 0);
        return s;
    }
    // The values written to one FPGA register, in order.
    static std::vector<uint32_t> writesTo(const std::vector<zyemu_access> &t, uint32_t reg) {
        std::vector<uint32_t> out;
        for (const zyemu_access &a : t)
            if (a.is_write && a.reg == reg) out.push_back(a.value);
        return out;
    }
};
