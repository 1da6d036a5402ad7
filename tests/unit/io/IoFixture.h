// One camera with a device file and the board's I/O entries bound to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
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
        file_ = plat::createFile(zyApiFuncRegistry()[0].path, plat::kGenericRead | plat::kGenericWrite,
                                 plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
        ASSERT_TRUE(plat::isValid(file_));
        DAL_PCIe_InitHandlers(&dal_);
        data_->file = file_;
        dctx_ = {file_, data_.get()};
        ctx_.dalctx = &dctx_;
        ctx_.dalhand = &dal_;
        ctx_.sensor_kind = SAL_SENSOR_KIND_CMV20000;
        ctx_.sensor_register_width = 8;
        SAL_WK_InitHandlers(&sal_);
        trace();
    }
    void TearDown() override {
        if (plat::isValid(file_)) plat::closeHandle(file_);
        EmuTest::TearDown();
    }
    // Register accesses since the last call.
    std::vector<zyemu_access> trace() {
        std::vector<zyemu_access> out(4096);
        uint32_t n = 0;
        EXPECT_EQ(zyemu_trace(cam_, out.data(), static_cast<uint32_t>(out.size()), &n), 0);
        out.resize(n);
        return out;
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
    void set(uint32_t (*fn)(salctx *, uint32_t), uint32_t v) { ASSERT_EQ(fn(&ctx_, v), ZY_STATUS_OK); }

    int cam_ = -1;
    HANDLE file_ = nullptr;
    dalhand dal_{};
    std::unique_ptr<DAL_PCIe_Data> data_ = std::make_unique<DAL_PCIe_Data>();
    dalctx dctx_{};
    salctx ctx_{};
    salhand sal_{};
};
