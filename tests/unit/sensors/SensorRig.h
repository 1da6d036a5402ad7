// A camera of the wanted sensor kind, opened through its device file, with the
// sensor layer's context and table set up as the device open does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CameraLink.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "SAL/SAL_CMV20000.h"
#include "zyApi/zyApiFunc.h"

class SensorRig : public EmuTest {
protected:
    // Serial numbers whose mask selects the model of the board's sensor.
    static constexpr uint32_t kCmvSerial = 0x00001A28;   // mask 40
    static constexpr uint32_t k4096Serial = 0x00001A26;  // mask 38

    void SetUp() override { EmuTest::SetUp(); }

    void open(uint32_t sensor = ZYEMU_SENSOR_CMV20000) {
        const bool cmv = sensor == ZYEMU_SENSOR_CMV20000;
        cam_ = plugCamera(cmv ? kCmvSerial : k4096Serial, "CAM0", sensor);
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_TRUE(link_.open(0));
        if (cmv)
            SAL_CMV20000_InitHandlers(&sal_);
        else
            SAL_WK_InitHandlers(&sal_);
        link_.bind(ctx_, cmv ? SAL_SENSOR_KIND_CMV20000 : SAL_SENSOR_KIND_4096, cmv ? 8 : 16);
        ctx_.width = cmv ? 5120 : 4096;
        ctx_.height = cmv ? 3840 : 3072;
        trace();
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
    std::vector<zyemu_access> trace() {
        std::vector<zyemu_access> all, part(4096);
        uint32_t n = 0;
        do {
            EXPECT_EQ(zyemu_trace(cam_, part.data(), static_cast<uint32_t>(part.size()), &n), 0);
            all.insert(all.end(), part.begin(), part.begin() + n);
        } while (n == part.size());
        return all;
    }
    // The values written to one FPGA register, in order.
    static std::vector<uint32_t> writesTo(const std::vector<zyemu_access> &t, uint32_t reg) {
        std::vector<uint32_t> out;
        for (const zyemu_access &a : t)
            if (a.is_write && a.reg == reg) out.push_back(a.value);
        return out;
    }

    int cam_ = -1;
    CameraLink link_;
    dalhand &dal_ = link_.dal;
    dalctx &dctx_ = link_.ctx;
    salhand sal_{};
    salctx ctx_{};
};
