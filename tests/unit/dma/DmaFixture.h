// One emulated camera opened through the driver, with the driver access block
// and the notification event handed over, as the device core sets it up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "EmuCameras.h"
#include "Platform/Platform.h"
#include "zyemu.h"

// Page-aligned memory with guard pages around the part handed to the library.
class GuardedMemory {
public:
    static constexpr uint8_t kGuard = 0xA5;
    // Room is rounded up to whole pages, so the part handed out starts on a page boundary, with
    // the guards on either side. For 10000 bytes and one guard page the block is 8192 + 12288 =
    // 20480 bytes, and the 2288 bytes after the data in its last page also hold the guard value.
    // With guard_pages = 0 only that remainder is left to check, and a size in whole pages leaves
    // nothing.
    GuardedMemory(size_t bytes, size_t guard_pages = 1)
        : guard_(guard_pages * 4096), total_(guard_ * 2 + (bytes + 4095) / 4096 * 4096), bytes_(bytes) {
        base_ = static_cast<uint8_t *>(::operator new(total_, std::align_val_t(4096)));
        std::memset(base_, kGuard, total_);
    }
    // Memory from the aligned operator new has to go back through the delete that takes the same
    // alignment.
    ~GuardedMemory() { ::operator delete(base_, std::align_val_t(4096)); }
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;

    uint8_t *data() { return base_ + guard_; }
    size_t size() const { return bytes_; }
    // True when every byte outside [data, data + size) still holds the guard value.
    bool guardsIntact() const {
        for (size_t i = 0; i < total_; ++i) {
            const bool inside = i >= guard_ && i < guard_ + bytes_;
            if (!inside && base_[i] != kGuard) return false;
        }
        return true;
    }

private:
    size_t guard_;
    size_t total_;
    size_t bytes_;
    uint8_t *base_;
};

class DmaTest : public EmuTest {
protected:
    // data_ is taken as soon as the open succeeds and before the acquisition start is checked, so
    // a failed start still gets the full tear-down.
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        char path[256];
        ASSERT_EQ(zyemu_camera_path(cam_, path, sizeof path), 0);
        ASSERT_EQ(DAL_PCIe_Open(&ctx_, path), ZY_STATUS_OK);
        file_ = ctx_.file;
        data_ = ctx_.data;
        ASSERT_EQ(StartAcquisition_PCIe_PLDA(&ctx_), ZY_STATUS_OK);
    }
    void TearDown() override {
        // data_ stays null when SetUp stopped before or at the open, and then there are no records
        // or events to undo. Otherwise buffers go first, while events and acquisition still exist.
        if (data_) {
            for (DAL_PCIe_Buffer &rec : data_->buffers)
                if (rec.in_use) RevokeBuffer_PCIe_PLDA(&ctx_, &rec, nullptr, nullptr);
            UnRegisterEvent_PCIe_PLDA(&ctx_, 1);
            UnRegisterEvent_PCIe_PLDA(&ctx_, 2);
            StopAcquisition_PCIe_PLDA(&ctx_);
        }
        DAL_PCIe_Close(&ctx_);
        EmuTest::TearDown();
    }

    // What the sensor layer's queue operation writes for a record (registers 4, 5, 6, 8).
    void queue(void *hBuffer, uint32_t index_override = ~0u) {
        // ~0u stands for the record's own index; another value lets a test queue a record under a
        // wrong index.
        auto *rec = static_cast<DAL_PCIe_Buffer *>(hBuffer);
        const uint32_t index = index_override == ~0u ? rec->index : index_override;
        ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 4, rec->desc_bus_lo), ZY_STATUS_OK);
        ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 5, rec->desc_bus_hi), ZY_STATUS_OK);
        ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 6, rec->size), ZY_STATUS_OK);
        // Index 17 with flag1 = 1, flag2 = 0 and count 1 gives 0x04000000 + 0x40044000 + 1 =
        // 0x44044001. The index starts at bit 14, so it must stay below 4096 or it runs into the
        // flag at bit 26.
        const uint32_t word = uint32_t{rec->queue_flag1} * (1u << 26) + uint32_t{rec->queue_flag2} * (1u << 27) +
                              (index + 65536u) * (1u << 14) + rec->queue_count;
        ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, 8, word), ZY_STATUS_OK);
    }

    void *announce(void *memory, int32_t size, void *priv = nullptr) {
        void *h = nullptr;
        EXPECT_EQ(AnnounceBuffer_PCIe_PLDA(&ctx_, memory, size, priv, &h), ZY_STATUS_OK);
        return h;
    }

    void *registerEvent(uint32_t type) {
        void *h = nullptr;
        EXPECT_EQ(RegisterEvent_PCIe_PLDA(&ctx_, type, &h), ZY_STATUS_OK);
        return h;
    }

    // Worker rounds until the FIFO is empty; the completions they took.
    uint32_t drainCompletions(uint32_t max = 100000) {
        uint32_t rounds = 0, taken = 0;
        // The count is the fall in pending between rounds, so it adds up to the first reading
        // minus the last: completions that arrive during the loop lower it. max ends the loop if a
        // completion is not taken.
        for (uint32_t before = pending(); rounds < max && before > 0; ++rounds) {
            EXPECT_EQ(ProcessDeviceEvents_PCIe_PLDA(&ctx_, 200), ZY_STATUS_OK);
            const uint32_t after = pending();
            taken += before - after;
            before = after;
        }
        return taken;
    }

    zyemu_dma_status status() {
        zyemu_dma_status s{};
        EXPECT_EQ(zyemu_get_dma_status(cam_, &s), 0);
        return s;
    }
    uint32_t pending() { return status().pending; }

    uint32_t getInfo(void *hEvent, uint32_t command) {
        // A start value that is no plausible count keeps an output left unwritten from passing as
        // 0.
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(EventGetInfo_PCIe_PLDA(&ctx_, hEvent, command, &v), ZY_STATUS_OK);
        return v;
    }

    int cam_ = -1;
    HANDLE file_ = nullptr;
    DAL_PCIe_Data *data_ = nullptr;
    dalctx ctx_{};
};

using EventData = ZY_EVENT_DATA;
