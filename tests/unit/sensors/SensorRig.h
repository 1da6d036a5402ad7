// A camera of the wanted sensor kind, opened through its device file, with the
// sensor layer's context and table set up as the device open does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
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
    void TearDown() override {
        if (plat::isValid(file_)) plat::closeHandle(file_);
        EmuTest::TearDown();
    }

    void open(uint32_t sensor = ZYEMU_SENSOR_CMV20000) {
        const bool cmv = sensor == ZYEMU_SENSOR_CMV20000;
        cam_ = plugCamera(cmv ? kCmvSerial : k4096Serial, "CAM0", sensor);
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        file_ = plat::createFile(zyApiFuncRegistry()[0].path, plat::kGenericRead | plat::kGenericWrite,
                                 plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
        ASSERT_TRUE(plat::isValid(file_));
        DAL_PCIe_InitHandlers(&dal_);
        data_.file = file_;
        dctx_ = {file_, &data_};
        if (cmv) SAL_CMV20000_InitHandlers(&sal_);
        else SAL_WK_InitHandlers(&sal_);
        ctx_.dalctx = &dctx_;
        ctx_.dalhand = &dal_;
        ctx_.width = cmv ? 5120 : 4096;
        ctx_.height = cmv ? 3840 : 3072;
        ctx_.sensor_kind = cmv ? SAL_SENSOR_KIND_CMV20000 : SAL_SENSOR_KIND_4096;
        ctx_.sensor_register_width = cmv ? 8 : 16;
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
    HANDLE file_ = nullptr;
    dalhand dal_{};
    DAL_PCIe_Data data_{};
    dalctx dctx_{};
    salhand sal_{};
    salctx ctx_{};
};
