// Device handles under misuse and races: stale handles, double closes, calls
// racing a close, a camera opened twice, waits that a close or an
// unregistration must end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "EmuCameras.h"
#include "EventWaits.h"
#include "zyApi.h"

namespace {

using namespace std::chrono_literals;

// A woken wait reports well within this; a wait nobody ends never does.
constexpr auto kWakeBound = 10s;

// Plugs one camera and enumerates it, so that open() finds it at index 0. The fixture adds no
// TearDown and keeps no handle: a test that calls open() closes the device itself.
class Handles : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        cam_ = plugCamera(0x00001A28, "CAM0");
        uint32_t count = 0;
        // The count is not looked at. The call is made because enumeration fills the records
        // zyOpenDevice searches; until then record 0 is empty and its path opens nothing.
        ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    }
    // Uses EXPECT because a gtest ASSERT can only stand in a function returning void. After a
    // failed open the test therefore runs on with whatever zyOpenDevice stored in h.
    HANDLE open(uint32_t index = 0) {
        HANDLE h = nullptr;
        EXPECT_EQ(zyOpenDevice(index, ZY_OPEN_BY_INDEX, &h), ZY_STATUS_OK);
        return h;
    }
    // Each thread waits at the gate until all have arrived, so their calls overlap.
    template <class Fn>
    static void together(int threads, Fn fn) {
        std::atomic<int> arrived{0};
        std::vector<std::thread> pool;
        // The index is captured by copy, as the loop goes on changing it. The gate, the thread
        // count and fn are captured by reference, which holds because the joins below end before
        // those objects do.
        for (int i = 0; i < threads; ++i)
            pool.emplace_back([&, i] {
                // With two threads the first raises the count to 1 and spins; the second raises it
                // to 2, which lets both go on to fn at nearly the same moment.
                ++arrived;
                while (arrived.load() < threads) std::this_thread::yield();
                fn(i);
            });
        // After the joins the caller can read whatever fn stored without further synchronisation.
        for (std::thread &t : pool) t.join();
    }
    int cam_ = -1;
};

TEST_F(Handles, AClosedHandleStaysInvalidAfterLaterOpens) {
    HANDLE stale = open();
    ASSERT_EQ(zyCloseDevice(stale), ZY_STATUS_OK);
    // Each round's closed handle becomes the stale one of the next, so a handle value given out
    // again straight after its close would be caught.
    for (int round = 0; round < 3; ++round) {
        HANDLE h = open();
        // Has to stop the test: were the two equal, the calls below would reach the open device
        // and the stale close would really close it.
        ASSERT_NE(h, stale);
        int32_t v = 0;
        EXPECT_EQ(zyGetParamInt(stale, "exposure", &v), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(zySetParamInt(stale, "exposure", 3000), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(zyStartAcquisition(stale), ZY_STATUS_BAD_ARGUMENT);
        // The refused close must not touch the newer device either, which the read through h on
        // the next line shows.
        EXPECT_EQ(zyCloseDevice(stale), ZY_STATUS_BAD_ARGUMENT);
        EXPECT_EQ(zyGetParamInt(h, "exposure", &v), ZY_STATUS_OK);
        EXPECT_NE(v, 3000);
        ASSERT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
        stale = h;
    }
}

TEST_F(Handles, TwoThreadsClosingOneHandleCloseItOnce) {
    for (int round = 0; round < 5; ++round) {
        HANDLE h = open();
        // The slots start at 99 so that a slot left unwritten does not pass for a success.
        std::atomic<uint32_t> status[2] = {{99}, {99}};
        together(2, [&](int i) { status[i] = zyCloseDevice(h); });
        // One success and one refusal give this sum in either order, since OK adds zero. The next
        // line rules out two failures that happen to add up to the same number.
        EXPECT_EQ(status[0] + status[1], ZY_STATUS_BAD_ARGUMENT) << status[0] << " " << status[1];
        EXPECT_TRUE(status[0] == ZY_STATUS_OK || status[1] == ZY_STATUS_OK);
    }
}

TEST_F(Handles, CallsRacingACloseCompleteOrAreRefused) {
    for (int round = 0; round < 3; ++round) {
        HANDLE h = open();
        std::atomic<uint32_t> last{ZY_STATUS_OK};
        std::atomic<int> reads{0};
        std::atomic<bool> ended{false};
        // The reader loops until the first status other than OK. It stores that status before it
        // sets ended, so whoever sees ended as true also reads the final status from last.
        std::thread reader([&] {
            int32_t v = 0;
            uint32_t s = ZY_STATUS_OK;
            while ((s = zyGetParamInt(h, "exposure", &v)) == ZY_STATUS_OK) ++reads;
            last = s;
            ended = true;
        });
        // Not past a reader that has already stopped: that would wait for ever.
        while (reads.load() < 3 && !ended.load()) std::this_thread::yield();
        // An ASSERT here would return with the thread still joinable, and destroying a joinable
        // std::thread terminates the program.
        EXPECT_GE(reads.load(), 3) << "the reader stopped before the close, with " << last.load();
        EXPECT_EQ(zyCloseDevice(h), ZY_STATUS_OK);
        // The join returns only because the close makes a later read fail; if reads through the
        // closed handle kept succeeding, the reader would never leave its loop.
        reader.join();
        EXPECT_EQ(last.load(), ZY_STATUS_BAD_ARGUMENT);
    }
}

// Refused as the driver refuses another process: the second open would share the
// first's notification and buffer records.
TEST_F(Handles, ACameraThisProcessHoldsIsNotOpenedAgainAndBothCamerasStream) {
    const int second = plugCamera(0x00001B28, "CAM1");
    uint32_t count = 0;
    // SetUp enumerated with one camera plugged, so the second one needs a new enumeration before
    // index 1 can be opened.
    ASSERT_EQ(zyGetNumberDevices(&count), ZY_STATUS_OK);
    ASSERT_EQ(count, 2u);
    HANDLE a = open(0);
    HANDLE again = nullptr;
    EXPECT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &again), ZY_STATUS_OPEN_FAILED);
    // A failed open overwrites the caller's handle with all ones; it does not leave the nullptr
    // set above.
    EXPECT_EQ(again, reinterpret_cast<HANDLE>(~uintptr_t{0}));
    // The same camera selected another way is refused too, so the refusal does not depend on how
    // the caller names it.
    EXPECT_EQ(zyOpenDevice(0x00001A28, ZY_OPEN_BY_SERIAL_NUMBER, &again), ZY_STATUS_OPEN_FAILED);
    HANDLE b = open(1);

    constexpr int32_t kSize = 64 * 1024;
    HANDLE devices[2] = {a, b};
    void *events[2] = {}, *buffers[2] = {};
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(zyemu_set_pattern_frames(d == 0 ? cam_ : second, 1), 0);
        ASSERT_EQ(zyRegisterEvent(devices[d], 1, &events[d]), ZY_STATUS_OK);
        // The private pointers are 1 and 2, so neither is null and each delivered event shows
        // which device's buffer it carries.
        ASSERT_EQ(zyAllocAndAnnounceBuffer(devices[d], kSize, reinterpret_cast<void *>(uintptr_t(d) + 1), &buffers[d]),
                  ZY_STATUS_OK);
        ASSERT_EQ(zyQueueBuffer(devices[d], buffers[d]), ZY_STATUS_OK);
        ASSERT_EQ(zyStartAcquisition(devices[d]), ZY_STATUS_OK);
    }
    for (int n = 0; n < 4; ++n) {
        for (int d = 0; d < 2; ++d) {
            ZY_EVENT_DATA e{};
            uint32_t size = sizeof e;
            ASSERT_EQ(zyEventGetData(devices[d], events[d], &e, &size, 5000), ZY_STATUS_OK) << d;
            EXPECT_EQ(e.hBuffer, buffers[d]);
            EXPECT_EQ(e.pPrivate, reinterpret_cast<void *>(uintptr_t(d) + 1));
            // Each device has a single buffer, so it must be queued again for the next round;
            // without this the next wait would have no buffer to report.
            ASSERT_EQ(zyQueueBuffer(devices[d], e.hBuffer), ZY_STATUS_OK);
        }
    }
    // EXPECT lets the remaining steps and the other camera's clean-up run even when one step
    // fails.
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(zyStopAcquisition(devices[d]), ZY_STATUS_OK);
        EXPECT_EQ(zyFlushQueue(devices[d], 0), ZY_STATUS_OK);
        EXPECT_EQ(zyRevokeBuffer(devices[d], buffers[d], nullptr, nullptr), ZY_STATUS_OK);
        EXPECT_EQ(zyUnRegisterEvent(devices[d], 1), ZY_STATUS_OK);
        EXPECT_EQ(zyCloseDevice(devices[d]), ZY_STATUS_OK);
    }
    // Closed, it opens again.
    ASSERT_EQ(zyOpenDevice(0, ZY_OPEN_BY_INDEX, &again), ZY_STATUS_OK);
    EXPECT_EQ(zyCloseDevice(again), ZY_STATUS_OK);
}

TEST_F(Handles, ConcurrentOpensOfOneCameraLeaveOneSoundDevice) {
    constexpr int kThreads = 4;
    for (int round = 0; round < 4; ++round) {
        // Each thread writes only its own slot and the slots are read after the joins, so plain
        // arrays do here where the other races use atomics.
        HANDLE got[kThreads] = {};
        uint32_t status[kThreads] = {};
        together(kThreads, [&](int i) { status[i] = zyOpenDevice(0, ZY_OPEN_BY_INDEX, &got[i]); });
        int opened = 0;
        for (int i = 0; i < kThreads; ++i) {
            if (status[i] != ZY_STATUS_OK) {
                EXPECT_EQ(status[i], ZY_STATUS_OPEN_FAILED);
                continue;
            }
            ++opened;
            int32_t v = 0;
            // The winner's device must answer reads and writes, so the refused opens have not
            // disturbed its state.
            EXPECT_EQ(zyGetParamInt(got[i], "exposure", &v), ZY_STATUS_OK);
            EXPECT_EQ(zySetParamInt(got[i], "exposure", 2000), ZY_STATUS_OK);
            // Closed within the round, so that the next round races for a free camera again.
            EXPECT_EQ(zyCloseDevice(got[i]), ZY_STATUS_OK);
        }
        EXPECT_EQ(opened, 1) << "round " << round;
    }
}

// Opens the device and registers events 1 and 2, giving each test two separate things to wait on.
// A test that closes h_ itself must set it to null, or TearDown closes it a second time and
// reports a failure.
class Waits : public Handles {
protected:
    void SetUp() override {
        Handles::SetUp();
        h_ = open();
        ASSERT_EQ(zyRegisterEvent(h_, 1, &complete_), ZY_STATUS_OK);
        ASSERT_EQ(zyRegisterEvent(h_, 2, &cut_), ZY_STATUS_OK);
    }
    void TearDown() override {
        if (h_ != nullptr) {
            EXPECT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
        }
        Handles::TearDown();
    }
    std::future<uint32_t> wait(void *event, uint32_t timeout_ms) {
        // launch::async starts a thread at once; a deferred call would begin only at get(). The
        // lambda captures this, so h_ is read when the thread runs, not when wait() is called: the
        // wait must have begun before a test sets h_ to null.
        return std::async(std::launch::async, [=] {
            ZY_EVENT_DATA e{};
            uint32_t size = sizeof e;
            return zyEventGetData(h_, event, &e, &size, timeout_ms);
        });
    }
    HANDLE h_ = nullptr;
    void *complete_ = nullptr, *cut_ = nullptr;
};

TEST_F(Waits, CloseEndsEveryWaitOnTheDeviceWith113) {
    auto unlimited = wait(complete_, ZY_INFINITE);
    auto long_one = wait(cut_, 600000);
    EXPECT_TRUE(eventWaitsReach(2));
    ASSERT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
    HANDLE closed = h_;
    h_ = nullptr;
    ASSERT_EQ(unlimited.wait_for(kWakeBound), std::future_status::ready);
    ASSERT_EQ(long_one.wait_for(kWakeBound), std::future_status::ready);
    EXPECT_EQ(unlimited.get(), ZY_STATUS_WAIT_ABORTED);
    EXPECT_EQ(long_one.get(), ZY_STATUS_WAIT_ABORTED);
    ZY_EVENT_DATA e{};
    uint32_t size = sizeof e;
    EXPECT_EQ(zyEventGetData(closed, complete_, &e, &size, ZY_INFINITE), ZY_STATUS_BAD_ARGUMENT);
}

// The waiter learns its event is gone, as any later call on the handle does (1), not a time-out.
TEST_F(Waits, UnregistrationEndsAWaitOnThatEventWith1) {
    auto unlimited = wait(complete_, ZY_INFINITE);
    auto other = wait(cut_, 300);
    EXPECT_TRUE(eventWaitsReach(2));
    ASSERT_EQ(zyUnRegisterEvent(h_, 1), ZY_STATUS_OK);
    ASSERT_EQ(unlimited.wait_for(kWakeBound), std::future_status::ready);
    EXPECT_EQ(unlimited.get(), ZY_STATUS_ERROR);
    EXPECT_EQ(other.get(), ZY_STATUS_TIMEOUT);
    ZY_EVENT_DATA e{};
    uint32_t size = sizeof e;
    EXPECT_EQ(zyEventGetData(h_, complete_, &e, &size, 0), ZY_STATUS_ERROR);
}

// Unplugged, the camera answers no request; the close still ends the wait and
// releases everything.
TEST_F(Waits, AfterAnUnplugCallsFailWith43AndTheCloseEndsTheWait) {
    auto unlimited = wait(complete_, ZY_INFINITE);
    ASSERT_EQ(zyemu_remove_camera(cam_), 0);
    EXPECT_EQ(zySetParamInt(h_, "exposure", 2000), ZY_STATUS_DRIVER_REQUEST_FAILED);
    // The unplug alone does not wake the waiter: after 100 ms it still waits, and only the close
    // below ends it.
    EXPECT_EQ(unlimited.wait_for(100ms), std::future_status::timeout);
    ASSERT_EQ(zyCloseDevice(h_), ZY_STATUS_OK);
    h_ = nullptr;
    ASSERT_EQ(unlimited.wait_for(kWakeBound), std::future_status::ready);
    EXPECT_EQ(unlimited.get(), ZY_STATUS_WAIT_ABORTED);
}

}  // namespace
