// A clean machine with one camera and a device file opened on it, for tests
// that send the driver's requests as raw byte blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "EmuCameras.h"
#include "Platform/Platform.h"
#include "zyemu.h"

// Builds the request block: the register's byte offset at 4, the constants 4 and 1 at 8 and 12,
// and for a write the value at 16. A read block has 16 bytes, a write block 20; the first four
// stay 0.
inline std::vector<uint8_t> regBlock(uint32_t offset, bool with_value = false, uint32_t value = 0) {
    std::vector<uint8_t> b(with_value ? 20 : 16, 0);
    auto put = [&](size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); };
    put(4, offset);
    put(8, 4);
    put(12, 1);
    if (with_value) put(16, value);
    return b;
}

inline std::string cameraPath(int id) {
    char path[300] = {};
    // EXPECT rather than ASSERT, because a fatal check can only be used in a function returning
    // void.
    EXPECT_EQ(zyemu_camera_path(id, path, sizeof path), 0);
    return path;
}

inline plat::Handle openDevice(int id) {
    return plat::createFile(cameraPath(id).c_str(), plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
}

class RawDevice : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        file_ = openDevice(cam_);
        ASSERT_TRUE(plat::isValid(file_));
    }
    void TearDown() override {
        // SetUp may have failed to open the file. A valid handle is closed before the base class
        // cleans up.
        if (plat::isValid(file_)) plat::closeHandle(file_);
        EmuTest::TearDown();
    }
    bool request(uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size) {
        uint32_t returned = 0;
        return plat::deviceIoControl(file_, code, in, in_size, out, out_size, &returned);
    }
    bool readReg(uint32_t reg, uint32_t *value) {
        // Requests address bytes, so register 40 becomes offset 160.
        auto b = regBlock(reg * 4);
        return request(0x80006004u, b.data(), 16, value, 4);
    }
    bool writeReg(uint32_t reg, uint32_t value) {
        auto b = regBlock(reg * 4, true, value);
        return request(0x8000A00Cu, b.data(), 20, nullptr, 0);
    }
    zyemu_counters counters() {
        zyemu_counters c{};
        EXPECT_EQ(zyemu_get_counters(cam_, &c), 0);
        return c;
    }
    std::vector<zyemu_access> trace() {
        // Larger than the board's trace depth, so one call fetches everything. Fetching also
        // empties the trace: the next call returns only later accesses.
        std::vector<zyemu_access> out(70000);
        uint32_t n = 0;
        EXPECT_EQ(zyemu_trace(cam_, out.data(), static_cast<uint32_t>(out.size()), &n), 0);
        out.resize(n);
        return out;
    }

    int cam_ = -1;
    plat::Handle file_ = nullptr;
};
