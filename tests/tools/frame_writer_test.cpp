// zycam grab's writer: what waits for room, what gives up, and what a cancel drops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include "FrameWriter.h"

namespace {

// Every frame has this size, and the writer's budget below is the same number, so exactly one
// frame may wait.
constexpr size_t kFrameBytes = 100;

CapturedFrame frame(uint32_t number) {
    CapturedFrame f;
    f.number = number;
    f.payload.assign(kFrameBytes, 0);
    return f;
}

// A save that holds on until it is let go, as a slow disk does.
struct HeldSave {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;
    bool operator()(const CapturedFrame &, std::string *) {
        // The count goes up before the wait, so waitStarted sees a save that has begun but cannot
        // end yet.
        std::unique_lock<std::mutex> lk(m);
        ++started;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(10), [this] { return open; });  // bounded: a failed check lets go too
        return true;
    }
    // The flag stays set, so saves that start later pass straight through.
    void letGo() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    bool waitStarted(int n) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return started >= n; });
    }
};

// One thread and room for one waiting frame: the first frame is being saved, the second waits.
struct Fixture {
    // The save callback below uses this member, so it is declared before the writer and destroyed
    // after it.
    HeldSave held;
    FrameWriter w{[this](const CapturedFrame &f, std::string *r) { return held(f, r); }, kFrameBytes, 1};
    std::atomic<bool> cancel{false};
    bool addNoCancel(uint32_t n, uint32_t stall_ms) {
        return w.add(frame(n), stall_ms, [] { return false; });
    }
    // Leaves the writer full: frame 1 in the held save, frame 2 in the only waiting place.
    void fill() {
        ASSERT_TRUE(addNoCancel(1, 10000));
        // Without this wait frame 1 could still take up the room, and adding frame 2 would block.
        ASSERT_TRUE(held.waitStarted(1));
        ASSERT_TRUE(addNoCancel(2, 10000));
    }
};

TEST(FrameWriter, AFrameBeyondTheBudgetWaitsForRoomAndIsSaved) {
    Fixture f;
    f.fill();
    // The future is declared after the fixture and waits for its thread when destroyed, so the
    // thread cannot outlive what it refers to.
    auto third = std::async(std::launch::async, [&] { return f.addNoCancel(3, 10000); });
    // Still not ready after 200 ms means that the add is waiting for room.
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Frame 1 can now finish, frame 2 moves on to be saved, and its 100 bytes become free for
    // frame 3.
    f.held.letGo();
    ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(third.get());
    // The count is read after finish, which waits for the frames still to be saved.
    f.w.finish([] { return false; });
    EXPECT_EQ(f.w.saved(), 3u);
    uint32_t n = 0;
    std::string reason;
    EXPECT_FALSE(f.w.failed(&n, &reason));
}

TEST(FrameWriter, AWaitForRoomEndsWhenCancelledWithoutAFailure) {
    Fixture f;
    f.fill();
    auto third =
        std::async(std::launch::async, [&] { return f.w.add(frame(3), 10000, [&] { return f.cancel.load(); }); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "it waits for room";
    // The stall limit is ten seconds, so an early end comes from the cancel. The add returns
    // false, but no frame is marked as failed.
    f.cancel = true;
    ASSERT_EQ(third.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(third.get());
    uint32_t n = 0;
    std::string reason;
    EXPECT_FALSE(f.w.failed(&n, &reason));
    f.held.letGo();
}

TEST(FrameWriter, AWriterThatSavesNothingWithinTheBoundFailsTheFrameThatWaited) {
    Fixture f;
    f.fill();
    // Nothing is saved within 50 ms, so the add gives up. The failure names frame 3, which found
    // no room, not frame 1, which holds the writer up.
    EXPECT_FALSE(f.addNoCancel(3, 50));
    uint32_t n = 0;
    std::string reason;
    ASSERT_TRUE(f.w.failed(&n, &reason));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(reason, "the frames before it were not written within 50 ms");
    f.held.letGo();
}

TEST(FrameWriter, FinishSavesWhatWaitsUnlessCancelledMeanwhile) {
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
        Fixture f;
        f.fill();
        // Tells the test that finish has asked about the cancel and been told yes.
        std::promise<void> cancel_seen;
        auto finished = std::async(std::launch::async, [&] {
            f.w.finish([&] {
                // The exchange reports a cancel once and then clears it, so finish has to act on a
                // single yes. It also keeps set_value from running twice, which would throw.
                if (!f.cancel.exchange(false)) return false;
                cancel_seen.set_value();
                return true;
            });
        });
        EXPECT_EQ(finished.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        if (cancelled) {
            f.cancel = true;
            // The save is let go only after the cancel was seen; otherwise frame 2 might be saved
            // first and the count would be 2.
            ASSERT_EQ(cancel_seen.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        }
        f.held.letGo();
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The frame being saved is always finished; the waiting one only without a cancel.
        EXPECT_EQ(f.w.saved(), cancelled ? 1u : 2u);
    }
}

}  // namespace
