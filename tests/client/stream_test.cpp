// The client layer's stream and frames against the emulated camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EmuCameras.h"
#include "EventWaits.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace {

class ClientStream : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        plugCamera(0x00001A28, "CAM0");
        dev_ = zy::Device(0);
        dev_.setInt("width", 1024);
        dev_.setInt("height", 64);
    }
    void TearDown() override {
        dev_.close();
        EmuTest::TearDown();
    }
    zy::Device dev_;
};

TEST_F(ClientStream, FramesCarryTheirHeaderAndTheTestImage) {
    dev_.setInt("test_image", 1);
    zy::Stream s(dev_, {3, 0});
    EXPECT_EQ(s.bufferBytes(), (128u + 1024u * 64u * 2u + 4095u) / 4096u * 4096u);
    s.start();
    uint32_t last = 0, last_lost = 0;
    uint64_t last_time = 0;
    for (int i = 0; i < 8; ++i) {
        zy::Frame f = s.next(5000);
        ASSERT_TRUE(f.complete());
        const zy::FrameHeader &h = f.header();
        EXPECT_EQ(h.width, 1024u);
        EXPECT_EQ(h.height, 64u);
        EXPECT_EQ(h.bits_per_pixel, 12u);
        EXPECT_EQ(f.payloadSize(), 1024u * 64u * 3u / 2u);
        if (i > 0) {
            EXPECT_GT(h.number, last);
            EXPECT_GT(h.timestamp_us, last_time);
            // Frames made while no buffer was queued count as lost, in the header and the counter.
            EXPECT_GE(h.lost, last_lost);
        }
        last = h.number;
        last_lost = h.lost;
        last_time = h.timestamp_us;
        EXPECT_EQ(f.meta(0), h.number);
        std::vector<uint16_t> px = f.unpacked();
        size_t wrong = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 1024; ++x) wrong += px[y * 1024 + x] != ((x + y) & 0xFFFu);
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_GE(dev_.getFloat("acquisition_frame_lost"), static_cast<float>(last_lost));
}

TEST_F(ClientStream, ASmallBufferGivesCutFrames) {
    zy::Stream s(dev_, {2, 4 * 4096});
    s.start();
    zy::Frame f = s.next(5000);
    EXPECT_FALSE(f.complete());
    EXPECT_EQ(f.payloadSize(), 4u * 4096u - 128u);
    EXPECT_EQ(f.header().payload_bytes, 1024u * 64u * 3u / 2u);
    std::vector<uint16_t> out(f.pixels());
    try {
        f.unpack(out.data(), out.size());
        FAIL();
    } catch (const zy::Error &e) {
        EXPECT_EQ(e.status(), ZY_STATUS_BAD_SIZE);
    }
    // Released buffers come back: more frames than buffers.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.next(5000).valid());
}

TEST_F(ClientStream, KillEndsAnEndlessWaitFromAnotherThread) {
    zy::Stream s(dev_, {2, 0});  // never started: no frame comes
    std::atomic<uint32_t> status{0};
    std::thread waiter([&] {
        zy::Frame f;
        status = s.next(f, ZY_INFINITE);
    });
    EXPECT_TRUE(eventWaitsReach(1));
    s.kill();
    waiter.join();
    EXPECT_EQ(status.load(), ZY_STATUS_WAIT_ABORTED);
    zy::Frame f;
    EXPECT_EQ(s.next(f, 30), ZY_STATUS_TIMEOUT);
    // A kill with nobody waiting ends the next wait.
    s.kill();
    EXPECT_EQ(s.next(f, ZY_INFINITE), ZY_STATUS_WAIT_ABORTED);
}

TEST_F(ClientStream, ClosingTheDeviceEndsAWaitAndTheStream) {
    zy::Stream s(dev_, {2, 0});
    s.start();
    zy::Frame held = s.next(5000);
    std::atomic<uint32_t> status{0};
    std::thread waiter([&] {
        zy::Frame f;
        // Frames keep coming into the one buffer left; wait until the close ends it.
        for (;;) {
            uint32_t st = s.next(f, ZY_INFINITE);
            if (st != ZY_STATUS_OK) {
                status = st;
                return;
            }
            f.release();
        }
    });
    EXPECT_TRUE(eventWaitsReach(1));
    EXPECT_EQ(dev_.close(), ZY_STATUS_OK);
    waiter.join();
    EXPECT_NE(status.load(), ZY_STATUS_OK);
    EXPECT_THROW(held.payload(), zy::Error);
    zy::Frame f;
    EXPECT_EQ(s.next(f, 10), ZY_STATUS_BAD_ARGUMENT);
}

// The stream object itself is shared by the waiter and the closing thread.
TEST_F(ClientStream, ClosingTheStreamFromAnotherThreadEndsAnEndlessWait) {
    zy::Stream s(dev_, {2, 0});  // never started: only the close ends the wait
    std::atomic<uint32_t> status{0};
    std::thread waiter([&] {
        zy::Frame f;
        status = s.next(f, ZY_INFINITE);
        // Once closed, every later wait is refused, never a wait on a closed event.
        if (status.load() != ZY_STATUS_OK) status = status.load() | (s.next(f, 10) << 16);
    });
    EXPECT_TRUE(eventWaitsReach(1));
    EXPECT_EQ(s.close(), ZY_STATUS_OK);
    waiter.join();
    EXPECT_NE(status.load() & 0xFFFFu, ZY_STATUS_OK);
    EXPECT_EQ(status.load() >> 16, ZY_STATUS_BAD_ARGUMENT);
    EXPECT_FALSE(s.running());
}

TEST_F(ClientStream, AFailedSetUpUndoesItself) {
    // 256 buffers are more than the library takes: the 256th announce fails.
    try {
        zy::Stream s(dev_, {256, 0});
        FAIL();
    } catch (const zy::Error &e) {
        EXPECT_EQ(e.status(), ZY_STATUS_REQUEST_FAILED) << e.what();
    }
    // Events unregistered and buffers revoked: a stream sets up and runs again.
    zy::Stream s(dev_, {2, 0});
    s.start();
    EXPECT_TRUE(s.next(5000).complete());
    EXPECT_EQ(s.close(), ZY_STATUS_OK);
}

// Event types are the device's: a second stream is refused, and the refusal leaves the first running.
TEST_F(ClientStream, ARefusedSecondStreamLeavesTheRunningOneUntouched) {
    zy::Stream first(dev_, {3, 0});
    first.start();
    ASSERT_TRUE(first.next(5000).valid());
    try {
        zy::Stream second(dev_, {2, 0});
        FAIL();
    } catch (const zy::Error &e) {
        EXPECT_EQ(e.status(), ZY_STATUS_ALREADY_REGISTERED) << e.what();
    }
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(first.next(5000).complete()) << "frame " << i;
    EXPECT_EQ(first.close(), ZY_STATUS_OK);
}

// The board runs on between streams and counts what nobody took; a stream counts only its own losses.
TEST_F(ClientStream, LostCountsTheFramesMissingInThisStreamOnly) {
    int ids[4] = {};
    uint32_t n = 0;
    ASSERT_EQ(zyemu_list_cameras(ids, 4, &n), 0);
    ASSERT_EQ(zyemu_set_step_mode(1), 0);
    zyemu_dma_status st{};
    ASSERT_EQ(zyemu_get_dma_status(ids[0], &st), 0);
    const uint64_t period = st.frame_period_us;
    ASSERT_GT(period, 0u);
    auto frame = [&](zy::Stream &s) {
        EXPECT_EQ(zyemu_advance_us(period), 0);
        return s.next(5000);
    };
    {
        zy::Stream s(dev_, {2, 0});
        s.start();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(s).header().lost, 0u);
    }
    ASSERT_EQ(zyemu_advance_us(10 * period), 0);  // no buffer queued: ten frames lost on the board
    zy::Stream s(dev_, {2, 0});
    s.start();
    for (int i = 0; i < 3; ++i) {
        zy::Frame f = frame(s);
        EXPECT_EQ(f.header().lost, 0u) << "frame " << i;
        EXPECT_GE(f.header().board_lost, 10u);
    }
    zy::Frame a = frame(s), b = frame(s);  // both buffers held: the next three frames are lost
    ASSERT_EQ(zyemu_advance_us(3 * period), 0);
    a.release();
    b.release();
    zy::Frame c = frame(s);
    EXPECT_EQ(c.header().lost, 3u);
    EXPECT_EQ(s.lost(), 3u);
    c.release();
    EXPECT_EQ(frame(s).header().lost, 3u);
    ASSERT_EQ(zyemu_set_step_mode(0), 0);
}

TEST_F(ClientStream, AFrameOutlivingItsStreamRefusesAccess) {
    zy::Frame f;
    {
        zy::Stream s(dev_, {2, 0});
        s.start();
        f = s.next(5000);
        ASSERT_NE(f.payload(), nullptr);
    }
    EXPECT_TRUE(f.valid());
    EXPECT_THROW(f.payload(), zy::Error);
    EXPECT_THROW(f.unpacked(), zy::Error);
    EXPECT_EQ(f.release(), ZY_STATUS_OK);
    EXPECT_FALSE(f.valid());
}

}  // namespace
