// Acquisition stop phases, DMA completion readers and the sensor temperature,
// against the emulated acquisition, DMA engine and sensor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SalFixture.h"

namespace {

// Runs the library's acquisition and temperature calls against an emulated camera and compares
// register accesses, buffer contents and log lines with exact expectations. The stop tests discard
// the trace just before stopping, so stopRequests condenses only what the stop itself did. The
// frame tests announce page-aligned memory, queue it, let the emulator deliver frames, and flush
// the queue before revoking the buffers.
class SalAcquisition : public SalTest {
protected:
    // Register 7 accesses: writes with their value, reads as 'r'.
    std::string stopRequests() {
        // Consecutive reads collapse into one count, which is written out when the next write
        // arrives. Writing 48, reading 300 times, writing 8 and reading once gives "w48 300r w8
        // 1r". Accesses to other registers are skipped and do not break a run.
        std::string s;
        uint32_t reads = 0;
        for (const auto &a : trace()) {
            if (a.reg != FPGA_REG_ACQ_CONTROL) continue;
            if (a.is_write) {
                if (reads) s += std::to_string(reads) + "r ";
                reads = 0;
                s += "w" + std::to_string(a.value) + " ";
            } else {
                ++reads;
            }
        }
        // Reads after the last write have no later write to flush them, so they are added here,
        // without a trailing space.
        if (reads) s += std::to_string(reads) + "r";
        return s;
    }
};

TEST_F(SalAcquisition, StopPhases) {
    // In both cases the request 48 has no effect and is polled 300 times before 8 is written. The
    // first case sees the stop on the next read; the second stays active for 300 more reads and
    // times out.
    const struct {
        int stuck_stop, stuck_active;
        uint32_t status;
        const char *requests;
        const char *forced_line;
    } cases[] = {
        {1, 0, ZY_STATUS_OK, "w48 300r w8 1r", nullptr},
        {1, 1, ZY_STATUS_TIMEOUT, "w48 300r w8 300r",
         "zyApi: SAL_WK_StopAcquisition - acquisition still active after the forced stop\n"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
        ASSERT_EQ(zyemu_set_acquisition_faults(cam_, c.stuck_stop, c.stuck_active), 0);
        trace();
        DebugLines log;
        EXPECT_EQ(sal_.StopAcquisition(&ctx_), c.status);
        EXPECT_EQ(stopRequests(), c.requests);
        std::vector<std::string> want = {"zyApi: SAL_WK_StopAcquisition <----\n"};
        if (c.forced_line) want.push_back(c.forced_line);
        want.push_back("zyApi: <---- SAL_WK_StopAcquisition\n");
        EXPECT_EQ(log.lines(), want);
        // Clears the faults so that the next case starts on a board that reacts normally.
        ASSERT_EQ(zyemu_set_acquisition_faults(cam_, 0, 0), 0);
    }
}

TEST_F(SalAcquisition, StopRequestThatTakesEffectNeedsNoForcedStop) {
    ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    zyemu_dma_status s{};
    ASSERT_EQ(zyemu_get_dma_status(cam_, &s), 0);
    EXPECT_EQ(s.acquiring, 1u);
    trace();
    EXPECT_EQ(sal_.StopAcquisition(&ctx_), ZY_STATUS_OK);
    const std::string requests = stopRequests();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The number of polls is left open.
    EXPECT_EQ(requests.rfind("w48 ", 0), 0u) << requests;
    EXPECT_EQ(requests.find("w8 "), std::string::npos) << requests;
    ASSERT_EQ(zyemu_get_dma_status(cam_, &s), 0);
    EXPECT_EQ(s.acquiring, 0u);
}

TEST_F(SalAcquisition, PendingCountAndCompletionOfDeliveredFrames) {
    ASSERT_EQ(zyemu_set_test_frame(cam_, 4096, 1), 0);
    // The fourth page is room for alignment: rounding up moves the start by at most 4095 bytes, so
    // the three announced pages stay inside the vector.
    std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(3 * 4096 + 4096));
    std::vector<void *> handles;
    for (auto &m : memory) {
        // Announced buffers start on a page.
        auto *page = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(m.data()) + 4095) & ~uintptr_t(4095));
        void *h = nullptr;
        ASSERT_EQ(dal_.AnnounceBuffer(&dctx_, page, 3 * 4096, nullptr, &h), ZY_STATUS_OK);
        ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(h)), ZY_STATUS_OK);
        handles.push_back(h);
    }
    ASSERT_EQ(zyemu_deliver_frames(cam_, 2), 0);
    uint32_t pending = 0;
    ASSERT_EQ(sal_.GetDmaPendingCount(&ctx_, &pending), ZY_STATUS_OK);
    EXPECT_EQ(pending, 2u);
    // Starts from values the call is not expected to return, so an output left unwritten is
    // noticed.
    uint32_t high = 99, low = 99;
    ASSERT_EQ(sal_.GetDmaCompletion(&ctx_, &high, &low), ZY_STATUS_OK);
    // Two frames are pending, yet the buffer queued first is expected. Only the low six bits of
    // its index are compared, so an index of 70 would appear as 6.
    EXPECT_EQ(low, static_cast<DAL_PCIe_Buffer *>(handles[0])->index & 0x3F);
    EXPECT_EQ(high, 0u);
    // The third buffer received no frame and is still queued, so the queue is emptied before
    // revoking.
    flushQueue();
    for (void *h : handles) {
        void *buf = nullptr, *priv = nullptr;
        EXPECT_EQ(dal_.RevokeBuffer(&dctx_, h, &buf, &priv), ZY_STATUS_OK);
    }
}

TEST_F(SalAcquisition, MetadataAndTimestampReachTheFrameHeader) {
    // With board time standing still, the timestamp read after delivery can equal the one in the
    // header exactly.
    ASSERT_EQ(zyemu_set_step_mode(1), 0);
    ASSERT_EQ(zyemu_advance_us(123456789), 0);
    const uint32_t entries[] = {7, 12, 24, 31};
    for (uint32_t e : entries) {
        ASSERT_EQ(sal_.SetUserMetadataSelector(&ctx_, e), ZY_STATUS_OK);
        // The value goes to the entry selected just before. Each value contains its entry number,
        // such as 0x1007 for entry 7, so swapped entries would show.
        ASSERT_EQ(sal_.SetUserMetadataValue(&ctx_, 0x1000 + e), ZY_STATUS_OK);
    }
    ASSERT_EQ(zyemu_set_test_frame(cam_, 4096, 0), 0);
    std::vector<uint8_t> memory(3 * 4096);
    auto *page = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(memory.data()) + 4095) & ~uintptr_t(4095));
    void *h = nullptr;
    ASSERT_EQ(dal_.AnnounceBuffer(&dctx_, page, 2 * 4096, nullptr, &h), ZY_STATUS_OK);
    ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(h)), ZY_STATUS_OK);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    auto word = [&](uint32_t n) {
        uint32_t v = 0;
        std::memcpy(&v, page + 4 * n, 4);
        return v;
    };
    for (uint32_t e : entries) EXPECT_EQ(word(e), 0x1000 + e) << "header word " << e;
    // Entry 8 was not set, so its word must not pick up a neighbour's value.
    EXPECT_EQ(word(8), 0u);
    uint64_t now = 0;
    ASSERT_EQ(sal_.GetDeviceTimestamp(&ctx_, &now), ZY_STATUS_OK);
    // Word 3 is the upper half and word 2 the lower half of the 64-bit time.
    EXPECT_EQ((uint64_t(word(3)) << 32) | word(2), now);
    flushQueue();
    void *buf = nullptr, *priv = nullptr;
    EXPECT_EQ(dal_.RevokeBuffer(&dctx_, h, &buf, &priv), ZY_STATUS_OK);
}

TEST_F(SalAcquisition, SensorTemperatureFromItsCount) {
    const float offsets[] = {0.0f, 2.5f};
    ASSERT_EQ(zyemu_set_die_temperature(cam_, 31000), 0);
    uint32_t lo = 0, hi = 0;
    ASSERT_EQ(zyemu_sensor_read(cam_, 101, &lo), 0);
    ASSERT_EQ(zyemu_sensor_read(cam_, 102, &hi), 0);
    // Register 102 holds the high byte: 4 there and 10 in register 101 would make 1034.
    const float count = static_cast<float>(hi * 256 + lo);
    for (float offset : offsets) {
        ctx_.temperature_offset = offset;
        float t = 0;
        ASSERT_EQ(sal_.GetDeviceTemperature(&ctx_, &t), ZY_STATUS_OK);
        // 0.6 degrees per count at 240 MHz.
        EXPECT_FLOAT_EQ(t, 0.6f * count - offset);
        // The die was set to 31000 thousandths of a degree; the tolerance is one count, since the
        // count is a whole number.
        EXPECT_NEAR(t + offset, 31.0f, 0.6f);
    }
    // The conversion depends on the sensor clock, so a zero frequency must give an error and a log
    // line instead of a temperature.
    ctx_.frequency = 0.0f;
    DebugLines log;
    float t = 0;
    EXPECT_EQ(sal_.GetDeviceTemperature(&ctx_, &t), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"zyApi: SAL_WK_GetDeviceTemperature - no sensor clock frequency\n"});
}

}  // namespace
