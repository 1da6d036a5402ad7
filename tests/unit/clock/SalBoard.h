// A sensor abstraction context on one emulated camera, opened the way the
// device core opens it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"

class SalBoard : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        file_ = plat::createFile(zyApiFuncRegistry()[0].path, plat::kGenericRead | plat::kGenericWrite,
                                 plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
        ASSERT_TRUE(plat::isValid(file_));
        DAL_PCIe_InitHandlers(&dal_);
        data_.file = file_;
        dctx_ = {file_, &data_};
        ctx_.dalctx = &dctx_;
        ctx_.dalhand = &dal_;
        ctx_.sensor_kind = SAL_SENSOR_KIND_CMV20000;
        ctx_.sensor_register_width = 8;
        trace();
    }
    void TearDown() override {
        if (plat::isValid(file_)) plat::closeHandle(file_);
        EmuTest::TearDown();
    }
    // The register accesses since the last call.
    std::vector<zyemu_access> trace() {
        std::vector<zyemu_access> out(65536);
        uint32_t n = 0;
        EXPECT_EQ(zyemu_trace(cam_, out.data(), static_cast<uint32_t>(out.size()), &n), 0);
        out.resize(n < out.size() ? n : out.size());
        return out;
    }
    zyemu_clock clock() {
        zyemu_clock c{};
        EXPECT_EQ(zyemu_get_clock(cam_, &c), 0);
        return c;
    }

    int cam_ = -1;
    HANDLE file_ = nullptr;
    dalhand dal_{};
    DAL_PCIe_Data data_{};
    dalctx dctx_{};
    salctx ctx_{};
};
