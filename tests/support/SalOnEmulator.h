// One emulated camera reached the way the device core reaches it, for tests of
// the layers below the device core: its device file with the driver access pair
// (DriverAccess), and a sensor abstraction context and table bound to them as
// the device open binds them for the camera's model (SalOnEmulator).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DAL/DAL_PCIe.h"
#include "EmuCameras.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"
#include "zyemu.h"

struct DriverAccess {
    dalhand dal{};
    dalctx ctx{};

    DriverAccess() = default;
    DriverAccess(const DriverAccess &) = delete;
    DriverAccess &operator=(const DriverAccess &) = delete;
    ~DriverAccess() { close(); }

    // Opens registry record `index` (enumerate first); false when the file does not open.
    bool open(uint32_t index) {
        if (DAL_PCIe_Open(&ctx, zyApiFuncRegistry()[index].path) != ZY_STATUS_OK) return false;
        DAL_PCIe_InitHandlers(&dal);
        return true;
    }
    void close() { DAL_PCIe_Close(&ctx); }
};

// The camera's register accesses since the last call, however many.
inline std::vector<zyemu_access> drainTrace(int cam) {
    std::vector<zyemu_access> all, part(4096);
    uint32_t n = 0;
    do {
        EXPECT_EQ(zyemu_trace(cam, part.data(), static_cast<uint32_t>(part.size()), &n), 0);
        all.insert(all.end(), part.begin(), part.begin() + (n < part.size() ? n : part.size()));
    } while (n == part.size());
    return all;
}

class SalOnEmulator : public EmuTest {
protected:
    using Handlers = void (*)(salhand *);

    // Plugs one camera of `sensor` and attaches to it.
    void openCamera(uint32_t serial, uint32_t sensor, Handlers handlers, const char *user = "CAM0") {
        cam_ = plugCamera(serial, user, sensor);
        attach(sensor, handlers);
    }
    // Enumerates, opens the camera's device file and binds ctx_ for the model; `handlers`
    // fills sal_ (nullptr leaves it empty). The trace starts empty.
    void attach(uint32_t sensor, Handlers handlers) {
        ASSERT_EQ(zyApiFuncEnumerateDevices(), 1u);
        ASSERT_TRUE(link_.open(0));
        const bool cmv = sensor == ZYEMU_SENSOR_CMV20000;
        ctx_ = salctx{};
        ctx_.dalctx = &link_.ctx;
        ctx_.dalhand = &link_.dal;
        ctx_.sensor_kind = cmv ? SAL_SENSOR_KIND_CMV20000 : SAL_SENSOR_KIND_4096;
        ctx_.sensor_register_width = cmv ? 8 : 16;
        sal_ = salhand{};
        if (handlers) handlers(&sal_);
        trace();
    }
    void detach() { link_.close(); }
    // Empties the camera's queue as the device front's flush does (board, then driver access
    // layer): a buffer is revoked only once the camera cannot write into it.
    void flushQueue() {
        ASSERT_EQ(sal_.FlushQueue(&ctx_, 0), ZY_STATUS_OK);
        ASSERT_EQ(dal_.FlushQueue(&dctx_, 0), ZY_STATUS_OK);
    }

    std::vector<zyemu_access> trace() { return drainTrace(cam_); }

    int cam_ = -1;
    DriverAccess link_;
    dalhand &dal_ = link_.dal;
    dalctx &dctx_ = link_.ctx;
    salctx ctx_{};
    salhand sal_{};
};
