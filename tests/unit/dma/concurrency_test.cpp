// Waiting consumers, kills and a worker thread turning completions into events.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "DmaFixture.h"
#include "EventWaits.h"

namespace {

constexpr uint32_t kResultWaitMs = 5000;  // upper bound for a woken thread to report

class Concurrency : public DmaTest {
protected:
    void announceBuffers(uint32_t n) {
        mem_ = std::make_unique<GuardedMemory>(size_t{n} * 4096, 0);
        for (uint32_t i = 0; i < n; ++i)
            handles_.push_back(
                announce(mem_->data() + size_t{i} * 4096, 4096, reinterpret_cast<void *>(uintptr_t{i} + 1)));
        ASSERT_EQ(zyemu_set_test_frame(cam_, 64, 0), 0);
    }
    // Waits (bounded) until pred holds.
    template <class Pred>
    bool eventually(Pred pred) {
        for (uint32_t i = 0; i < kResultWaitMs; ++i) {
            if (pred()) return true;
            plat::sleepMs(1);
        }
        return pred();
    }

    // Worker rounds on a thread of their own until stopWorker() or the end of the test.
    void startWorker() {
        worker_ = std::thread([this] {
            while (!stop_worker_) ProcessDeviceEvents_PCIe_PLDA(&ctx_, 200);
        });
    }
    void stopWorker() {
        stop_worker_ = true;
        if (worker_.joinable()) worker_.join();
    }
    void TearDown() override {
        stopWorker();
        DmaTest::TearDown();
    }

    std::unique_ptr<GuardedMemory> mem_;
    std::vector<void *> handles_;
    std::atomic<bool> stop_worker_{false};
    std::thread worker_;
};

TEST_F(Concurrency, KillEndsAnUnlimitedWait) {
    void *ev = registerEvent(1);
    std::atomic<uint32_t> result{0};
    std::thread waiter([&] {
        EventData got{};
        uint32_t size = sizeof got;
        result = EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, plat::kInfinite) + 1;
    });
    EXPECT_TRUE(eventWaitsReach(1));
    // A kill only reaches a thread that is waiting within its millisecond: repeat until one is woken.
    while (result == 0) {
        ASSERT_EQ(EventKill_PCIe_PLDA(&ctx_, ev), ZY_STATUS_OK);
        eventually([&] { return result != 0; });
    }
    waiter.join();
    EXPECT_EQ(result - 1, 113u);
}

// An unregistration ends the waits on its event with 1; the end of all waits (the
// first step of a close) ends those on both events and every later one with 113.
TEST_F(Concurrency, UnregistrationAndTheEndOfAllWaitsWakeUnlimitedWaits) {
    void *ev1 = registerEvent(1);
    void *ev2 = registerEvent(2);
    std::atomic<uint32_t> got[3] = {{0}, {0}, {0}};
    auto waitOn = [&](int i, void *ev) {
        return std::thread([&, i, ev] {
            EventData e{};
            uint32_t size = sizeof e;
            got[i] = EventGetData_PCIe_PLDA(&ctx_, ev, &e, &size, plat::kInfinite) + 1000;
        });
    };
    std::thread first = waitOn(0, ev1);
    EXPECT_TRUE(eventWaitsReach(1));
    ASSERT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 1), ZY_STATUS_OK);
    EXPECT_TRUE(eventually([&] { return got[0] != 0; }));
    first.join();
    EXPECT_EQ(got[0].load(), 1000u + ZY_STATUS_ERROR);

    ev1 = registerEvent(1);
    std::thread second = waitOn(1, ev1), third = waitOn(2, ev2);
    EXPECT_TRUE(eventWaitsReach(2));
    ASSERT_EQ(EndWaits_PCIe_PLDA(&ctx_), ZY_STATUS_OK);
    EXPECT_TRUE(eventually([&] { return got[1] != 0 && got[2] != 0; }));
    second.join();
    third.join();
    EXPECT_EQ(got[1].load(), 1000u + ZY_STATUS_WAIT_ABORTED);
    EXPECT_EQ(got[2].load(), 1000u + ZY_STATUS_WAIT_ABORTED);
    EventData e{};
    uint32_t size = sizeof e;
    EXPECT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev1, &e, &size, plat::kInfinite), ZY_STATUS_WAIT_ABORTED);
}

TEST_F(Concurrency, KillWakesExactlyOneOfTwoWaiters) {
    void *ev = registerEvent(1);
    announceBuffers(1);
    std::mutex m;
    std::vector<uint32_t> results;
    std::vector<void *> taken;
    auto wait = [&] {
        EventData got{};
        uint32_t size = sizeof got;
        const uint32_t s = EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, plat::kInfinite);
        std::lock_guard<std::mutex> g(m);
        results.push_back(s);
        taken.push_back(got.hBuffer);
    };
    auto count = [&] {
        std::lock_guard<std::mutex> g(m);
        return results.size();
    };
    std::thread a(wait), b(wait);
    EXPECT_TRUE(eventWaitsReach(2));
    while (count() == 0) {
        ASSERT_EQ(EventKill_PCIe_PLDA(&ctx_, ev), ZY_STATUS_OK);
        eventually([&] { return count() != 0; });
    }
    EXPECT_EQ(count(), 1u);
    // The other waiter is still waiting: a completion reaches it with data.
    queue(handles_[0]);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    drainCompletions();
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    a.join();
    b.join();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], 113u);
    EXPECT_EQ(results[1], ZY_STATUS_OK);
    EXPECT_EQ(taken[1], handles_[0]);
}

TEST_F(Concurrency, SeveralConsumersAreServedOneEntryEach) {
    constexpr uint32_t kBuffers = 16;
    constexpr uint32_t kFrames = 400;
    constexpr int kConsumers = 4;
    void *ev = registerEvent(1);
    announceBuffers(kBuffers);

    startWorker();

    std::mutex m;
    std::vector<void *> taken;
    std::atomic<uint32_t> received{0};
    std::atomic<int> exited{0};
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&] {
            for (;;) {
                EventData got{};
                uint32_t size = sizeof got;
                const uint32_t s = EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, plat::kInfinite);
                if (s != ZY_STATUS_OK) break;  // killed
                std::lock_guard<std::mutex> g(m);
                taken.push_back(got.hBuffer);
                ++received;
            }
            ++exited;
        });
    }

    // Frames in rounds of all buffers; a round is queued again once all its events were taken.
    for (uint32_t sent = 0; sent < kFrames; sent += kBuffers) {
        for (void *h : handles_) queue(h);
        ASSERT_EQ(zyemu_deliver_frames(cam_, kBuffers), 0);
        ASSERT_TRUE(eventually([&] { return received >= sent + kBuffers; }));
    }
    // One kill ends one wait: kill until every consumer has left.
    while (exited < kConsumers) {
        const int before = exited;
        ASSERT_EQ(EventKill_PCIe_PLDA(&ctx_, ev), ZY_STATUS_OK);
        eventually([&] { return exited != before; });
    }
    for (auto &t : consumers) t.join();
    stopWorker();

    ASSERT_EQ(taken.size(), kFrames);
    for (void *h : handles_)
        EXPECT_EQ(static_cast<uint32_t>(std::count(taken.begin(), taken.end(), h)), kFrames / kBuffers);
    EXPECT_EQ(getInfo(ev, 1), 0u);
    EXPECT_EQ(getInfo(ev, 2), kFrames);
}

// Unregistering and registering again while the worker turns completions into
// events: the worker never takes a handle half-replaced, and the event works after.
TEST_F(Concurrency, RegistrationChangesWhileTheWorkerDelivers) {
    constexpr uint32_t kChurnBuffers = 8;
    constexpr int kRounds = 100;
    void *ev = registerEvent(1);
    announceBuffers(kChurnBuffers + 1);
    void *last = handles_.back();

    startWorker();
    for (int r = 0; r < kRounds; ++r) {
        for (uint32_t i = 0; i < kChurnBuffers; ++i) queue(handles_[i]);
        ASSERT_EQ(zyemu_deliver_frames(cam_, kChurnBuffers), 0);
        for (int c = 0; c < 20; ++c) {
            ASSERT_EQ(UnRegisterEvent_PCIe_PLDA(&ctx_, 1), ZY_STATUS_OK);
            ASSERT_EQ(registerEvent(1), ev);
        }
    }
    queue(last);
    ASSERT_EQ(zyemu_deliver_frames(cam_, 1), 0);
    bool arrived = false;
    for (int n = 0; n <= kRounds * int{kChurnBuffers} && !arrived; ++n) {
        EventData got{};
        uint32_t size = sizeof got;
        if (EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, kResultWaitMs) != ZY_STATUS_OK) break;
        arrived = got.hBuffer == last;
    }
    stopWorker();
    EXPECT_TRUE(arrived);
}

// Revoking and announcing again while the worker still turns the last completions
// into events: an event names a buffer with the private value it was announced with.
TEST_F(Concurrency, BuffersChangeWhileTheWorkerDelivers) {
    constexpr uint32_t kBuffers = 8;
    constexpr int kRounds = 100;
    void *ev = registerEvent(1);
    announceBuffers(kBuffers);

    startWorker();
    for (int r = 0; r < kRounds; ++r) {
        for (void *h : handles_) queue(h);
        ASSERT_EQ(zyemu_deliver_frames(cam_, kBuffers), 0);
        for (uint32_t i = 0; i < kBuffers; ++i) {
            void *memory = nullptr, *priv = nullptr;
            ASSERT_EQ(RevokeBuffer_PCIe_PLDA(&ctx_, handles_[i], &memory, &priv), ZY_STATUS_OK);
            ASSERT_EQ(priv, reinterpret_cast<void *>(uintptr_t{i} + 1));
            ASSERT_EQ(announce(memory, 4096, priv), handles_[i]);
        }
    }
    stopWorker();
    drainCompletions();
    for (uint32_t n = getInfo(ev, 1); n > 0; --n) {
        EventData got{};
        uint32_t size = sizeof got;
        ASSERT_EQ(EventGetData_PCIe_PLDA(&ctx_, ev, &got, &size, 0), ZY_STATUS_OK);
        const auto at = std::find(handles_.begin(), handles_.end(), got.hBuffer);
        ASSERT_NE(at, handles_.end());
        EXPECT_EQ(got.pPrivate, reinterpret_cast<void *>(uintptr_t(at - handles_.begin()) + 1));
    }
}

}  // namespace
