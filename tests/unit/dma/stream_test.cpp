// Streaming end to end in real board time: the board entries queue and start,
// the board produces frames on its own, a worker thread turns completions into
// events and the application takes them and queues the buffers again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DmaFixture.h"
#include "SAL/SAL.h"
#include "SAL/SAL_WK_Board.h"

namespace {

// Streams twelve frames through four buffers while the board, a worker and the test thread run
// side by side. SetUp ties the SAL context to the fixture's DAL context and handler table, and the
// worker keeps calling ProcessDeviceEvents_PCIe_PLDA on that context. The test thread queues
// buffers, starts, takes an event per frame, checks the header and queues the buffer again. The
// worker must be joined before the base fixture goes down, because it uses ctx_.
class Stream : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        ASSERT_EQ(zyemu_set_pattern_frames(cam_, 1), 0);
        DAL_PCIe_InitHandlers(&dal_);
        sal_.dalctx = &ctx_;
        sal_.dalhand = &dal_;
        sal_.sensor_kind = SAL_SENSOR_KIND_CMV20000;
        sal_.sensor_register_width = 8;
        sal_.frequency = 240.0f;
        // Started last: if an assertion above returns early, worker_ is not joinable, which
        // TearDown allows for.
        worker_ = std::thread([this] {
            while (!stop_worker_) ProcessDeviceEvents_PCIe_PLDA(&ctx_, 200);
        });
    }
    void TearDown() override {
        // The flag is looked at between calls, so the join waits for the call in progress to
        // return.
        stop_worker_ = true;
        if (worker_.joinable()) worker_.join();
        DmaTest::TearDown();
    }

    dalhand dal_{};
    salctx sal_{};
    std::atomic<bool> stop_worker_{false};
    std::thread worker_;
};

TEST_F(Stream, FramesFlowUntilTheStop) {
    constexpr uint32_t kBuffers = 4;
    constexpr uint32_t kFrames = 12;
    void *ev = registerEvent(1);
    const size_t bytes = ZY_IMAGE_HEADER_SIZE + status().payload_bytes;
    std::vector<std::unique_ptr<GuardedMemory>> mem;
    std::vector<void *> handles;
    for (uint32_t i = 0; i < kBuffers; ++i) {
        mem.push_back(std::make_unique<GuardedMemory>(bytes));
        // The data address is passed a second time; the loop reads pPrivate of the event as the
        // start of the frame.
        handles.push_back(announce(mem.back()->data(), static_cast<int32_t>(bytes), mem.back()->data()));
        ASSERT_EQ(SAL_WK_QueueBuffer(&sal_, static_cast<DAL_PCIe_Buffer *>(handles.back())), ZY_STATUS_OK);
    }
    ASSERT_EQ(SAL_WK_StartAcquisition(&sal_), ZY_STATUS_OK);

    uint32_t last_frame = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        EventData got{};
        uint32_t size = sizeof got;
        ASSERT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, 5000), ZY_STATUS_OK) << n;
        const auto *frame = static_cast<const uint8_t *>(got.pPrivate);
        uint32_t number = 0, payload = 0;
        std::memcpy(&number, frame, 4);
        std::memcpy(&payload, frame + 20, 4);
        // Greater, not plus one: skipped frame numbers pass, a repeated or stale one fails.
        EXPECT_GT(number, last_frame) << n;
        EXPECT_EQ(payload, bytes - ZY_IMAGE_HEADER_SIZE) << n;
        last_frame = number;
        // Queued again after the header was read, since the board may then overwrite it; without
        // this, four buffers could not carry twelve frames.
        ASSERT_EQ(SAL_WK_QueueBuffer(&sal_, static_cast<DAL_PCIe_Buffer *>(got.hBuffer)), ZY_STATUS_OK);
    }

    ASSERT_EQ(SAL_WK_StopAcquisition(&sal_), ZY_STATUS_OK);
    EXPECT_EQ(status().acquiring, 0u);
    ASSERT_EQ(SAL_WK_FlushQueue(&sal_, 0), ZY_STATUS_OK);
    ASSERT_EQ(FlushQueue_PCIe_PLDA(&ctx_, 0), ZY_STATUS_OK);
    EXPECT_EQ(status().queued, 0u);
    for (auto &m : mem) EXPECT_TRUE(m->guardsIntact());
}

}  // namespace
