// Cameras with lenses on the emulated machine, each with its own device file,
// driver access pair and lens control context, as a device object holds them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SalOnEmulator.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "EmuCameras.h"
#include "Platform/Platform.h"
#include "zyApi/zyApiFunc.h"
#include "zyApi/zyLensControl.h"

struct LensCamera {
    int id = -1;
    DriverAccess link;
    dalhand &dal = link.dal;
    dalctx &ctx = link.ctx;
    lcctx lc{};

    // The lens words sent since the last call: data byte and flag0 of each.
    struct Word {
        uint32_t byte;
        uint32_t flag0;
    };
    std::vector<Word> sentWords() {
        std::vector<zyemu_access> trace(65536);
        uint32_t n = 0;
        EXPECT_EQ(zyemu_trace(id, trace.data(), static_cast<uint32_t>(trace.size()), &n), 0);
        std::vector<Word> words;
        for (uint32_t i = 0; i < n; ++i)
            if (trace[i].reg == FPGA_REG_SERIAL_PORT && trace[i].is_write)
                words.push_back({trace[i].value & 0xFFu, (trace[i].value >> 9) & 1u});
        return words;
    }
    std::vector<uint32_t> sentBytes() {
        std::vector<uint32_t> bytes;
        for (const Word &w : sentWords()) bytes.push_back(w.byte);
        return bytes;
    }
    struct Lens {
        uint32_t raw_aperture;
        int32_t focus;
        uint32_t stabiliser;
        uint32_t powered;
    };
    Lens lens() const {
        Lens l{};
        EXPECT_EQ(zyemu_get_lens(id, &l.raw_aperture, &l.focus, &l.stabiliser, &l.powered), 0);
        return l;
    }
};

class LensTest : public EmuTest {
protected:
    // Plugs the cameras, enumerates them and opens a device file on each.
    void plug(const std::vector<uint32_t> &lenses) {
        for (size_t i = 0; i < lenses.size(); ++i) {
            auto cam = std::make_unique<LensCamera>();
            cam->id = plugCamera(0x00001A28 + static_cast<uint32_t>(i << 8), "LENS", ZYEMU_SENSOR_CMV20000, lenses[i]);
            cams_.push_back(std::move(cam));
        }
        ASSERT_EQ(zyApiFuncEnumerateDevices(), lenses.size());
        for (size_t i = 0; i < cams_.size(); ++i) {
            LensCamera &c = *cams_[i];
            ASSERT_TRUE(c.link.open(static_cast<uint32_t>(i)));
            c.lc.dal_ctx = &c.ctx;
            c.lc.dal_hand = &c.dal;
            c.sentWords();
        }
    }
    void TearDown() override {
        cams_.clear();
        EmuTest::TearDown();
    }
    LensCamera &cam(size_t i = 0) { return *cams_[i]; }

    std::vector<std::unique_ptr<LensCamera>> cams_;
};
