// The streaming front's order of calls and its statuses, seen from the application.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DebugLines.h"
#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Drives buffers through announce, queue, delivery, flush and revoke, and compares what the
// application is told with the counts the emulated camera keeps. The fixture announces two buffers
// but leaves queueing to each test. Frames are delivered on request and a worker in the library
// turns their completions into events, so the tests must wait for that worker or flush before
// judging the result. Teardown stops, flushes and revokes before it frees memory.
constexpr uint32_t kWriteRegisterRequest = 0x8000A00C;

class StreamingFront : public OpenCamera {
protected:
    void SetUp() override {
        OpenCamera::SetUp();
        for (uintptr_t i = 0; i < kBuffers; ++i) {
            memory_[i] = port::alignedAlloc(4096, kSize);
            ASSERT_NE(memory_[i], nullptr);
            ASSERT_EQ(zyAnnounceBuffer(h_, memory_[i], kSize, reinterpret_cast<void *>(i + 1), &handles_[i]),
                      ZY_STATUS_OK);
        }
    }
    void TearDown() override {
        EXPECT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
        EXPECT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
        for (size_t i = 0; i < kBuffers; ++i) {
            void *mem = nullptr, *priv = nullptr;
            EXPECT_EQ(zyRevokeBuffer(h_, handles_[i], &mem, &priv), ZY_STATUS_OK);
            port::alignedFree(memory_[i]);
        }
        OpenCamera::TearDown();
    }
    // A 256 x 16 window of the test frame: a frame fits a buffer many times over.
    void smallFrames() {
        ASSERT_EQ(zySetParamInt(h_, "width", 256), ZY_STATUS_OK);
        ASSERT_EQ(zySetParamInt(h_, "height", 16), ZY_STATUS_OK);
        ASSERT_EQ(zyemu_set_test_frame(cam_, 1024, 3), 0);
    }
    zyemu_dma_status dma() {
        zyemu_dma_status s{};
        EXPECT_EQ(zyemu_get_dma_status(cam_, &s), 0);
        return s;
    }
    // Bounded: the worker takes one completion per round of at most 200 ms.
    bool completionsTaken() {
        for (int i = 0; i < 500; ++i) {
            if (dma().pending == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static constexpr size_t kBuffers = 2;
    static constexpr int32_t kSize = 1 << 16;
    void *memory_[kBuffers] = {};
    void *handles_[kBuffers] = {};
};

TEST_F(StreamingFront, FlushOperationAboveFourRunsTheCameraFlushThenGives26) {
    for (void *b : handles_) ASSERT_EQ(zyQueueBuffer(h_, b), ZY_STATUS_OK);
    ASSERT_EQ(dma().queued, kBuffers);
    // The operation is refused, but the queue still drops from two buffers to none: the status
    // does not mean that nothing happened.
    EXPECT_EQ(zyFlushQueue(h_, 7), ZY_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(dma().queued, 0u);
}

TEST_F(StreamingFront, AFailedCameraQueueIsReturnedAndTheBufferStaysOut) {
    ASSERT_EQ(zyemu_fail_requests(cam_, kWriteRegisterRequest, 0, 1), 0);
    EXPECT_EQ(zyQueueBuffer(h_, handles_[0]), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(dma().queued, 0u);
    // The retry shows that the failure affected one request only and that the buffer was not left
    // marked as held by the camera, which would make this call fail.
    ASSERT_EQ(zyQueueBuffer(h_, handles_[0]), ZY_STATUS_OK);
    EXPECT_EQ(dma().queued, 1u);
}

TEST_F(StreamingFront, CompletionsBeforeRegistrationAreDropped) {
    smallFrames();
    for (void *b : handles_) ASSERT_EQ(zyQueueBuffer(h_, b), ZY_STATUS_OK);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    ASSERT_EQ(dma().frames_written, 1u);
    ASSERT_TRUE(completionsTaken());

    void *ev = nullptr;
    ASSERT_EQ(zyRegisterEvent(h_, 1, &ev), ZY_STATUS_OK);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    ZY_EVENT_DATA e{};
    uint32_t size = sizeof e;
    ASSERT_EQ(zyEventGetData(h_, ev, &e, &size, 5000), ZY_STATUS_OK);
    EXPECT_EQ(e.hBuffer, handles_[1]);
    EXPECT_EQ(e.pPrivate, reinterpret_cast<void *>(2));
    // The first frame's completion never became an event.
    size = sizeof e;
    EXPECT_EQ(zyEventGetData(h_, ev, &e, &size, 0), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
}

// The frames the camera finished before a flush are events once it returns, so
// that the revokes after it take them along with their buffers.
TEST_F(StreamingFront, AFlushReturnsOnceTheFramesFinishedBeforeItAreEvents) {
    smallFrames();
    void *ev = nullptr;
    ASSERT_EQ(zyRegisterEvent(h_, 1, &ev), ZY_STATUS_OK);
    // Each time the worker has only the moment between the frame and the flush.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(zyQueueBuffer(h_, handles_[0]), ZY_STATUS_OK);
        ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
        ASSERT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
        uint32_t waiting = 0;
        ASSERT_EQ(zyEventGetInfo(h_, ev, 1, &waiting), ZY_STATUS_OK);
        EXPECT_EQ(waiting, 1u) << "round " << round;
        ZY_EVENT_DATA e{};
        uint32_t size = sizeof e;
        EXPECT_EQ(zyEventGetData(h_, ev, &e, &size, 5000), ZY_STATUS_OK);
    }
    EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
}

// A buffer the camera may still write into keeps its memory: its revoke is refused until
// the flush took it out of the camera's queue, and no frame lands in it after that.
TEST_F(StreamingFront, RevokeOfAQueuedBufferIsRefusedUntilTheFlush) {
    smallFrames();
    for (void *b : handles_) ASSERT_EQ(zyQueueBuffer(h_, b), ZY_STATUS_OK);
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    void *mem = nullptr, *priv = nullptr;
    {
        DebugLines log;
        EXPECT_EQ(zyRevokeBuffer(h_, handles_[1], &mem, &priv), ZY_STATUS_REQUEST_FAILED);
        EXPECT_TRUE(log.contains("RevokeBuffer_PCIe_PLDA buffer 1 is in the camera's queue; flush the queue first\n"));
    }
    EXPECT_EQ(mem, nullptr);
    EXPECT_EQ(priv, nullptr);
    ASSERT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    ASSERT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
    const uint32_t written = dma().frames_written;
    EXPECT_EQ(zyRevokeBuffer(h_, handles_[1], &mem, &priv), ZY_STATUS_OK);
    EXPECT_EQ(mem, memory_[1]);
    EXPECT_EQ(priv, reinterpret_cast<void *>(2));
    ASSERT_EQ(zyAnnounceBuffer(h_, memory_[1], kSize, reinterpret_cast<void *>(2), &handles_[1]), ZY_STATUS_OK);
    EXPECT_EQ(dma().queued, 0u);
    EXPECT_EQ(dma().frames_written, written);
}

// A buffer whose frame the application took is out of the camera's queue: no flush needed.
TEST_F(StreamingFront, RevokeOfABufferWhoseFrameWasTakenNeedsNoFlush) {
    smallFrames();
    void *ev = nullptr;
    ASSERT_EQ(zyRegisterEvent(h_, 1, &ev), ZY_STATUS_OK);
    ASSERT_EQ(zyQueueBuffer(h_, handles_[0]), ZY_STATUS_OK);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    ZY_EVENT_DATA e{};
    uint32_t size = sizeof e;
    ASSERT_EQ(zyEventGetData(h_, ev, &e, &size, 5000), ZY_STATUS_OK);
    EXPECT_EQ(zyRevokeBuffer(h_, handles_[0], nullptr, nullptr), ZY_STATUS_OK);
    ASSERT_EQ(zyAnnounceBuffer(h_, memory_[0], kSize, reinterpret_cast<void *>(1), &handles_[0]), ZY_STATUS_OK);
    EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
}

class StreamingFront4096 : public StreamingFront {
protected:
    void SetUp() override {
        serial_ = 0x00001226;
        sensor_ = ZYEMU_SENSOR_4096;
        // Serial number and sensor must be set before this call, which opens the camera and
        // announces the buffers.
        StreamingFront::SetUp();
    }
};

TEST_F(StreamingFront4096, StartAndStopAnswer0WhateverTheSensorLayerSays) {
    EXPECT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    EXPECT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    // Queueing works after the stop as well; the teardown's flush takes these buffers back.
    for (void *b : handles_) EXPECT_EQ(zyQueueBuffer(h_, b), ZY_STATUS_OK);
}

}  // namespace
