// The driver access pair on one emulated camera's device file, opened the way
// the device core opens it, for tests of the layers below the device core.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DAL/DAL_PCIe.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"
#include "zyemu.h"

struct CameraLink {
    dalhand dal{};
    dalctx ctx{};

    CameraLink() = default;
    CameraLink(const CameraLink &) = delete;
    CameraLink &operator=(const CameraLink &) = delete;
    ~CameraLink() { DAL_PCIe_Close(&ctx); }

    // Opens registry record `index` (enumerate first); false when the file does not open.
    bool open(uint32_t index) {
        if (DAL_PCIe_Open(&ctx, zyApiFuncRegistry()[index].path) != ZY_STATUS_OK) return false;
        DAL_PCIe_InitHandlers(&dal);
        return true;
    }

    // A sensor abstraction context on this link, as the device set-up leaves it for a model.
    void bind(salctx &s, uint32_t kind, uint16_t register_width) {
        s.dalctx = &ctx;
        s.dalhand = &dal;
        s.sensor_kind = kind;
        s.sensor_register_width = register_width;
    }
};

// The camera's register accesses since the last call.
inline std::vector<zyemu_access> drainTrace(int cam, size_t max = 65536) {
    std::vector<zyemu_access> out(max);
    uint32_t n = 0;
    EXPECT_EQ(zyemu_trace(cam, out.data(), static_cast<uint32_t>(out.size()), &n), 0);
    out.resize(n < out.size() ? n : out.size());
    return out;
}
