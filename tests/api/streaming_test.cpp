// The streaming loop of an application: events, buffers, acquisition, metadata.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "OpenCamera.h"
#include "Portable.h"

namespace {

// Runs an application's streaming loop against the camera that OpenCamera opens. SetUp fixes a
// 1024 x 64 window, registers two events, then announces and queues three buffers; a test starts
// acquisition, waits with next(), looks into the filled memory and queues the buffer back. Each
// buffer's private pointer carries its index, so an event leads straight to memory_ and handles_.
// TearDown stops, flushes and revokes before it frees, because the camera may write into a buffer
// until then. SmallBuffer covers a frame that does not fit its buffer.
class Streaming : public OpenCamera {
protected:
    // The window is set before the buffers are announced, because kSize is computed for exactly
    // 1024 x 64. A fatal failure here skips the test body, but gtest still runs TearDown.
    void SetUp() override {
        OpenCamera::SetUp();
        ASSERT_EQ(zySetParamInt(h_, "width", 1024), ZY_STATUS_OK);
        ASSERT_EQ(zySetParamInt(h_, "height", 64), ZY_STATUS_OK);
        ASSERT_EQ(zyRegisterEvent(h_, 1, &complete_), ZY_STATUS_OK);
        ASSERT_EQ(zyRegisterEvent(h_, 2, &cut_), ZY_STATUS_OK);
        for (uintptr_t i = 0; i < kBuffers; ++i) {
            memory_[i] = static_cast<uint8_t *>(port::alignedAlloc(4096, kSize));
            ASSERT_NE(memory_[i], nullptr);
            // The private pointer is a number in disguise and must not be dereferenced: buffer 2
            // is announced with the value 2, and buffer 0 with a null pointer. The tests cast
            // e.pPrivate back to get the index.
            ASSERT_EQ(zyAnnounceBuffer(h_, memory_[i], kSize, reinterpret_cast<void *>(i), &handles_[i]), ZY_STATUS_OK);
            // Queueing in the order 0, 1, 2 fixes the order in which the tests expect frames to
            // arrive.
            ASSERT_EQ(zyQueueBuffer(h_, handles_[i]), ZY_STATUS_OK);
        }
    }
    void TearDown() override {
        // This also runs after tests that never started acquisition or have already stopped it, so
        // a stop with nothing running must succeed too.
        EXPECT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
        // The flush takes back buffers that are still queued, so none is in the camera's hands
        // when it is revoked.
        EXPECT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
        for (size_t i = 0; i < kBuffers; ++i) {
            void *mem = nullptr, *priv = nullptr;
            EXPECT_EQ(zyRevokeBuffer(h_, handles_[i], &mem, &priv), ZY_STATUS_OK);
            EXPECT_EQ(mem, memory_[i]);
            // The fixture owns this memory. It is freed only once the revoke has ended the
            // library's use of it.
            port::alignedFree(memory_[i]);
        }
        EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
        EXPECT_EQ(zyUnRegisterEvent(h_, 2), ZY_STATUS_OK);
        OpenCamera::TearDown();
    }
    // Waits for one completion event and returns its data. ASSERT macros need a void function, so
    // a failed wait is recorded without ending the test, and the caller goes on with whatever e
    // holds.
    ZY_EVENT_DATA next(uint32_t timeout_ms = 5000) {
        ZY_EVENT_DATA e{};
        // The size goes in as the room available and is compared afterwards with what the call
        // reported.
        uint32_t size = sizeof e;
        EXPECT_EQ(zyEventGetData(h_, complete_, &e, &size, timeout_ms), ZY_STATUS_OK);
        EXPECT_EQ(size, sizeof e);
        return e;
    }

    static constexpr size_t kBuffers = 3;
    // Header plus two bytes a pixel, rounded up to whole 4096-byte units to match the alignment.
    // The pixels alone take 131072 bytes, or 32 units, so a header of 1 to 4096 bytes makes it 33
    // units, 135168 bytes.
    static constexpr int32_t kSize = (ZY_IMAGE_HEADER_SIZE + 1024 * 64 * 2 + 4095) / 4096 * 4096;
    void *complete_ = nullptr, *cut_ = nullptr;
    uint8_t *memory_[kBuffers] = {};
    void *handles_[kBuffers] = {};
};

TEST_F(Streaming, FramesArriveInQueueOrderWithTheirWindow) {
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    // Six frames go twice round the three buffers: frame 4 must come in buffer 4 % 3 = 1. The
    // second round exists only because each buffer is queued again at the end of the loop.
    for (uint32_t n = 0; n < 6; ++n) {
        ZY_EVENT_DATA e = next();
        size_t index = reinterpret_cast<uintptr_t>(e.pPrivate);
        // Fatal, because the index is used as a subscript right below.
        ASSERT_LT(index, kBuffers);
        EXPECT_EQ(index, n % kBuffers);
        EXPECT_EQ(e.hBuffer, handles_[index]);
        uint32_t width = 0, height = 0;
        ASSERT_EQ(zyGetImageMetaData(memory_[index], ZY_META_WIDTH, &width), ZY_STATUS_OK);
        ASSERT_EQ(zyGetImageMetaData(memory_[index], ZY_META_HEIGHT, &height), ZY_STATUS_OK);
        EXPECT_EQ(width, 1024u);
        EXPECT_EQ(height, 64u);
        ASSERT_EQ(zyQueueBuffer(h_, e.hBuffer), ZY_STATUS_OK);
    }
}

TEST_F(Streaming, EventInformationAndKill) {
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    // One delivered frame proves that the stream was running before it is stopped.
    next();
    ASSERT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    // A kill reaches only a wait in progress, so a later wait is not aborted: it gets
    // a frame that finished before the stop, or times out.
    EXPECT_EQ(zyEventKill(h_, complete_), ZY_STATUS_OK);
    ZY_EVENT_DATA e{};
    uint32_t size = sizeof e;
    const uint32_t status = zyEventGetData(h_, complete_, &e, &size, 50);
    EXPECT_TRUE(status == ZY_STATUS_OK || status == ZY_STATUS_TIMEOUT) << status;
    EXPECT_EQ(zyEventFlush(h_, complete_), ZY_STATUS_OK);
    // 7 is a marker: the query must succeed and leave type untouched.
    uint32_t type = 7;
    char out[4];
    uint32_t out_size = 4;
    EXPECT_EQ(zyEventGetDataInfo(h_, complete_, nullptr, 0, 0, &type, out, &out_size), ZY_STATUS_OK);
    EXPECT_EQ(type, 7u);
}

TEST_F(Streaming, EventDataIsTheSizeTheEventReports) {
    uint32_t size = 0;
    ASSERT_EQ(zyEventGetInfo(h_, complete_, ZY_EVENT_INFO_DATA_SIZE, &size), ZY_STATUS_OK);
    EXPECT_EQ(size, sizeof(ZY_EVENT_DATA));
}

TEST_F(Streaming, HundredsOfFramesCarryWindowAndUserMetadata) {
    ASSERT_EQ(zySetParamInt(h_, "offsetX", 512), ZY_STATUS_OK);
    // The selector picks the entry that the next user_metadata_value fills, so it has to come
    // first. The entry selected as 24 is read back below as ZY_META_USER_FIRST.
    ASSERT_EQ(zySetParamInt(h_, "user_metadata_selector", 24), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "user_metadata_value", 0x5EED), ZY_STATUS_OK);
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    uint32_t last = 0;
    for (uint32_t n = 0; n < 300; ++n) {
        ZY_EVENT_DATA e = next();
        const uint8_t *frame = memory_[reinterpret_cast<uintptr_t>(e.pPrivate)];
        uint32_t w[5] = {}, user = 0, number = 0;
        // Entries 7 to 11 land in w[0] to w[4]; entry 8, the width, is w[1], for example.
        for (int s = 7; s <= 11; ++s) ASSERT_EQ(zyGetImageMetaData(frame, s, &w[s - 7]), ZY_STATUS_OK);
        ASSERT_EQ(zyGetImageMetaData(frame, ZY_META_USER_FIRST, &user), ZY_STATUS_OK);
        ASSERT_EQ(zyGetImageMetaData(frame, ZY_META_FRAME_NUMBER, &number), ZY_STATUS_OK);
        EXPECT_EQ(w[0], 7u);
        EXPECT_EQ(w[1], 1024u);
        EXPECT_EQ(w[2], 64u);
        EXPECT_EQ(w[3], 512u);
        EXPECT_EQ(w[4], 0u);
        EXPECT_EQ(user, 0x5EEDu);
        // Numbers must rise but need not be consecutive, so a skipped frame passes while a
        // repeated or reordered one fails. The first frame has nothing to be compared with.
        if (n > 0) {
            EXPECT_GT(number, last);
        }
        last = number;
        // Queue the buffer only after the last read from frame, since the camera may overwrite it
        // from here on.
        ASSERT_EQ(zyQueueBuffer(h_, e.hBuffer), ZY_STATUS_OK);
    }
}

// A window setting moves the board's metadata selector to describe the window; the
// application's selection holds again afterwards.
TEST_F(Streaming, UserMetadataSelectionOutlivesAWindowSetting) {
    const struct {
        const char *name;
        int32_t value;
    } settings[] = {{"width", 1024}, {"height", 64}, {"offsetX", 0}, {"offsetY", 0}, {"output_mode", 0}};
    // Each setting gets a user entry of its own, counting up from the first, so that one frame can
    // show the result for all of them.
    uint32_t entry = ZY_META_USER_FIRST;
    for (const auto &s : settings) {
        ASSERT_EQ(zySetParamInt(h_, "user_metadata_selector", static_cast<int32_t>(entry)), ZY_STATUS_OK);
        // The window setting sits between selecting the entry and writing its value; that is the
        // moment at which the selection could be lost.
        ASSERT_EQ(zySetParamInt(h_, s.name, s.value), ZY_STATUS_OK) << s.name;
        // The value contains its own entry number, so a value that landed in the wrong entry is
        // recognised: entry 24 would hold 0x5EED0018.
        ASSERT_EQ(zySetParamInt(h_, "user_metadata_value", static_cast<int32_t>(0x5EED0000u + entry)), ZY_STATUS_OK);
        ++entry;
    }
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    ZY_EVENT_DATA e = next();
    const uint8_t *frame = memory_[reinterpret_cast<uintptr_t>(e.pPrivate)];
    for (uint32_t n = ZY_META_USER_FIRST; n < entry; ++n) {
        uint32_t v = 0;
        ASSERT_EQ(zyGetImageMetaData(frame, static_cast<int32_t>(n), &v), ZY_STATUS_OK);
        EXPECT_EQ(v, 0x5EED0000u + n) << settings[n - ZY_META_USER_FIRST].name;
    }
    // Header word 12, the window's last entry, keeps what the window wrote there.
    uint32_t word12 = 0;
    // Word 12 starts at byte 48. Copying it out avoids reading a uint32_t through a byte pointer.
    std::memcpy(&word12, frame + 12 * 4, 4);
    EXPECT_EQ(word12, 0u);
}

TEST_F(Streaming, KillEndsAPendingWaitWith113) {
    std::atomic<uint32_t> status{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        ZY_EVENT_DATA e{};
        uint32_t size = sizeof e;
        // No acquisition runs here, so no frame can end this wait early. The status is stored
        // before done, so the main thread finds it set once its loop ends.
        status = zyEventGetData(h_, cut_, &e, &size, 10000);
        done = true;
    });
    // A kill reaches only a wait in progress: repeat it until the waiter has been woken.
    while (!done) {
        EXPECT_EQ(zyEventKill(h_, cut_), ZY_STATUS_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_EQ(status.load(), ZY_STATUS_WAIT_ABORTED);
}

TEST_F(Streaming, WaitOnOneThreadWhileAnotherQueuesAndSetsParameters) {
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    std::atomic<bool> done{false};
    // Needs no lock: the consumer alone appends to it, and the main thread reads it only after the
    // join.
    std::vector<void *> filled;
    std::thread consumer([&] {
        for (int n = 0; n < 60; ++n) {
            ZY_EVENT_DATA e{};
            uint32_t size = sizeof e;
            // Leaving by break still sets done, which ends the main thread's loop; the count at
            // the end then shows the shortfall.
            if (zyEventGetData(h_, complete_, &e, &size, 5000) != ZY_STATUS_OK) break;
            filled.push_back(e.hBuffer);
            ASSERT_EQ(zyQueueBuffer(h_, e.hBuffer), ZY_STATUS_OK);
        }
        done = true;
    });
    int32_t gain = 32;
    while (!done) {
        EXPECT_EQ(zySetParamInt(h_, "gain", gain), ZY_STATUS_OK);
        // Alternates between 32 and 40, so every write after the first changes the value.
        gain = gain == 32 ? 40 : 32;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    consumer.join();
    EXPECT_EQ(filled.size(), 60u);
}

// A buffer the camera holds is refused until its frame's event is out or a flush
// takes it back: it is never filled twice nor named by two events.
TEST_F(Streaming, QueueingABufferTheCameraHoldsIsRefused) {
    // SetUp has already queued this buffer, so it is refused even before acquisition starts.
    EXPECT_EQ(zyQueueBuffer(h_, handles_[0]), ZY_STATUS_REQUEST_FAILED);
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    ZY_EVENT_DATA e = next();
    EXPECT_EQ(e.hBuffer, handles_[0]);
    ASSERT_EQ(zyQueueBuffer(h_, e.hBuffer), ZY_STATUS_OK);
    EXPECT_EQ(zyQueueBuffer(h_, e.hBuffer), ZY_STATUS_REQUEST_FAILED);
    // The queue now holds 1, 2 and then 0, since buffer 0 went back in after its first frame.
    EXPECT_EQ(next().hBuffer, handles_[1]);
    EXPECT_EQ(next().hBuffer, handles_[2]);
    EXPECT_EQ(next().hBuffer, handles_[0]);
    ASSERT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    ASSERT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
    // All three buffers have been delivered by now and none was queued since, so the camera holds
    // none of them. TearDown flushes them again.
    for (void *b : handles_) EXPECT_EQ(zyQueueBuffer(h_, b), ZY_STATUS_OK);
}

// Leaves out Streaming's three full-size buffers, so that a frame can only go into the one
// undersized buffer.
class SmallBuffer : public OpenCamera {};

TEST_F(SmallBuffer, AFrameCutShortArrivesAsType2) {
    void *complete = nullptr, *cut = nullptr, *buffer = nullptr;
    ASSERT_EQ(zyRegisterEvent(h_, 1, &complete), ZY_STATUS_OK);
    ASSERT_EQ(zyRegisterEvent(h_, 2, &cut), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "width", 1024), ZY_STATUS_OK);
    ASSERT_EQ(zySetParamInt(h_, "height", 64), ZY_STATUS_OK);
    const int32_t size = 8192;  // far less than a 1024 x 64 frame
    void *memory = port::alignedAlloc(4096, size);
    // The library allocates the frame buffer itself; memory is passed merely as the private
    // pointer and has to come back unchanged in the event and from the revoke.
    ASSERT_EQ(zyAllocAndAnnounceBuffer(h_, size, memory, &buffer), ZY_STATUS_OK);
    ASSERT_EQ(zyQueueBuffer(h_, buffer), ZY_STATUS_OK);
    ASSERT_EQ(zyStartAcquisition(h_), ZY_STATUS_OK);
    ZY_EVENT_DATA e{};
    uint32_t got = sizeof e;
    ASSERT_EQ(zyEventGetData(h_, cut, &e, &got, 5000), ZY_STATUS_OK);
    EXPECT_EQ(e.hBuffer, buffer);
    EXPECT_EQ(e.pPrivate, memory);
    got = sizeof e;
    // A timeout of 0 only polls. The cut frame has already been reported, so a completion event
    // for it would show up here.
    EXPECT_EQ(zyEventGetData(h_, complete, &e, &got, 0), ZY_STATUS_TIMEOUT);
    EXPECT_EQ(zyStopAcquisition(h_), ZY_STATUS_OK);
    EXPECT_EQ(zyFlushQueue(h_, 0), ZY_STATUS_OK);
    void *mem = nullptr, *priv = nullptr;
    EXPECT_EQ(zyRevokeBuffer(h_, buffer, &mem, &priv), ZY_STATUS_OK);
    EXPECT_NE(mem, nullptr);  // the library's own memory, released by the revoke
    EXPECT_EQ(priv, memory);
    port::alignedFree(memory);
    EXPECT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
    EXPECT_EQ(zyUnRegisterEvent(h_, 2), ZY_STATUS_OK);
}

}  // namespace
