// Events and the waits on one or several objects.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "PlatformTestUtil.h"

using namespace plat;
using plattest::eventually;
using plattest::Owned;

namespace {

// Exercises events and waits by blocking helper threads on them and checking waiter counts, wait
// results and last errors. Where a test needs a blocked thread, it starts one and polls
// waitersForTesting until the wait is registered, and only then signals or closes the object;
// otherwise the signal could arrive first and the blocked path would not be exercised. Jobs live
// on the test's stack and are shared by pointer, so the threads are waited for before the test
// ends. Elsewhere a wait with timeout 0 serves as a probe, which also consumes the signal of an
// automatic-reset event.
struct WaitJob {
    Handle object;
    std::atomic<int> *woken;
};

// Counts only successful waits, so a failed wait shows up as a missing wake-up. Several threads
// may share one job, which is why the counter is atomic.
uint32_t waitInfinite(void *arg) {
    auto *job = static_cast<WaitJob *>(arg);
    const uint32_t r = waitForSingleObject(job->object, kInfinite);
    if (r == kWaitObject0) job->woken->fetch_add(1);
    return r;
}

// Starts n threads blocked on the object, each counting its wake-up.
std::vector<Handle> startWaiters(WaitJob *job, int n) {
    std::vector<Handle> threads;
    for (int i = 0; i < n; ++i) threads.push_back(createThread(waitInfinite, job));
    // A failed expectation does not return, so the caller still receives the handles and can join
    // the threads.
    EXPECT_TRUE(eventually([&] { return waitersForTesting(job->object) == static_cast<uint32_t>(n); }));
    return threads;
}

void joinAll(const std::vector<Handle> &threads) {
    // Waiting before closing guarantees that no thread still uses the caller's job or counter
    // afterwards.
    for (Handle t : threads) {
        EXPECT_EQ(waitForSingleObject(t, kInfinite), kWaitObject0);
        closeHandle(t);
    }
}

}  // namespace

TEST(Event, AutomaticResetWakesExactlyOneWaiterPerSet) {
    Owned ev(createEvent(false, false));
    ASSERT_NE(ev.get(), nullptr);
    std::atomic<int> woken{0};
    WaitJob job{ev.get(), &woken};
    const int kWaiters = 4;
    std::vector<Handle> threads = startWaiters(&job, kWaiters);

    // With four waiters, the first set must leave 3 waiting and 1 woken, and the fourth must leave
    // 0 waiting and 4 woken.
    for (int set = 1; set <= kWaiters; ++set) {
        ASSERT_TRUE(setEvent(ev.get()));
        // The set was handed to one waiter at once: the others still wait, the event is consumed.
#if defined(_WIN32)  // counted there until the waiter's thread is back from the system's wait
        EXPECT_TRUE(eventually([&] { return waitersForTesting(ev.get()) == static_cast<uint32_t>(kWaiters - set); }));
#else
        EXPECT_EQ(waitersForTesting(ev.get()), static_cast<uint32_t>(kWaiters - set));
#endif
        // The counter is raised by the woken thread itself, some time after the set, so it has to
        // be polled.
        EXPECT_TRUE(eventually([&] { return woken.load() == set; }));
        sleepMs(20);  // room for a wrongly woken second waiter to show itself
        EXPECT_EQ(woken.load(), set);
    }
    joinAll(threads);
    // Four sets met four waiters, so no signal may be left over.
    EXPECT_EQ(waitForSingleObject(ev.get(), 0), kWaitTimeout);
}

TEST(Event, ManualResetWakesAllWaitersAndStaysSignalled) {
    Owned ev(createEvent(true, false));
    std::atomic<int> woken{0};
    WaitJob job{ev.get(), &woken};
    std::vector<Handle> threads = startWaiters(&job, 5);
    ASSERT_TRUE(setEvent(ev.get()));
    // Joining first ensures that all five increments have happened before the counter is read.
    joinAll(threads);
    EXPECT_EQ(woken.load(), 5);
    EXPECT_EQ(waitForSingleObject(ev.get(), 0), kWaitObject0);
    // The second probe shows that the first did not consume the signal; only the reset below ends
    // it.
    EXPECT_EQ(waitForSingleObject(ev.get(), 0), kWaitObject0);
    ASSERT_TRUE(resetEvent(ev.get()));
    EXPECT_EQ(waitForSingleObject(ev.get(), 0), kWaitTimeout);
}

TEST(Event, InitialStateAndAutomaticResetOnWait) {
    struct Case {
        bool manual;
        bool initial;
        uint32_t first, second;
    };
    // Each row gives the results of two successive probes. They differ only for an automatic-reset
    // event that starts signalled: the first probe takes the signal and the second times out.
    const Case cases[] = {
        {false, false, kWaitTimeout, kWaitTimeout},
        {false, true, kWaitObject0, kWaitTimeout},
        {true, false, kWaitTimeout, kWaitTimeout},
        {true, true, kWaitObject0, kWaitObject0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
        Owned ev(createEvent(c.manual, c.initial));
        EXPECT_EQ(waitForSingleObject(ev.get(), 0), c.first);
        EXPECT_EQ(waitForSingleObject(ev.get(), 0), c.second);
    }
}

TEST(Wait, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
    Owned a(createEvent(false, false)), b(createEvent(false, false)), c(createEvent(false, false));
    const Handle all[] = {a.get(), b.get(), c.get()};
    // c is set before b, so the result shows that array position decides, not the order of
    // signalling.
    ASSERT_TRUE(setEvent(c.get()));
    ASSERT_TRUE(setEvent(b.get()));
    EXPECT_EQ(waitForMultipleObjects(3, all, 0), kWaitObject0 + 1);
    // c is still signalled, b was consumed.
    EXPECT_EQ(waitForSingleObject(b.get(), 0), kWaitTimeout);
    EXPECT_EQ(waitForMultipleObjects(3, all, 0), kWaitObject0 + 2);
    EXPECT_EQ(waitForMultipleObjects(3, all, 0), kWaitTimeout);

    ASSERT_TRUE(setEvent(a.get()));
    ASSERT_TRUE(setEvent(c.get()));
    // An infinite timeout returns at once here because a is already signalled. The signal of c
    // must survive for the probe that follows.
    EXPECT_EQ(waitForMultipleObjects(3, all, kInfinite), kWaitObject0 + 0);
    EXPECT_EQ(waitForSingleObject(c.get(), 0), kWaitObject0);
}

TEST(Wait, BlockedMultipleWaitReportsTheObjectThatWasSet) {
    Owned a(createEvent(false, false)), b(createEvent(false, false));
    struct Job {
        Handle objects[2];
        uint32_t result = 0;
    } job{{a.get(), b.get()}};
    Owned t(createThread(
        [](void *arg) -> uint32_t {
            auto *j = static_cast<Job *>(arg);
            j->result = waitForMultipleObjects(2, j->objects, kInfinite);
            return 0;
        },
        &job));
    ASSERT_TRUE(eventually([&] { return waitersForTesting(b.get()) == 1; }));
    ASSERT_TRUE(setEvent(b.get()));
    // `result` is a plain field, so it is read only after the thread has ended.
    ASSERT_EQ(waitForSingleObject(t.get(), kInfinite), kWaitObject0);
    EXPECT_EQ(job.result, kWaitObject0 + 1);
    // The wait left both objects' lists.
    EXPECT_EQ(waitersForTesting(a.get()), 0u);
    // The blocked wait consumed the signal of b, so a new probe finds nothing.
    EXPECT_EQ(waitForSingleObject(b.get(), 0), kWaitTimeout);
}

TEST(Wait, TimeOutsReturnWaitTimeout) {
    Owned ev(createEvent(false, false));
    // The same event fills both slots, so a timed-out wait has two entries to withdraw, and the
    // waiter count must still return to 0.
    const Handle both[] = {ev.get(), ev.get()};
    for (uint32_t ms : {0u, 1u, 15u}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(waitForSingleObject(ev.get(), ms), kWaitTimeout);
        EXPECT_EQ(waitForMultipleObjects(2, both, ms), kWaitTimeout);
        EXPECT_EQ(waitersForTesting(ev.get()), 0u);
    }
}

TEST(Wait, BadCountsAndHandlesFail) {
    // The event is manual-reset and already signalled, so a wait with valid arguments would
    // succeed at once and the failures below can come only from the count, the array or a handle.
    Owned ev(createEvent(true, true));
    std::vector<Handle> many(kMaxWaitObjects + 1, ev.get());
    struct Case {
        uint32_t count;
        const Handle *objects;
        uint32_t error;
    };
    // The first handle is valid and signalled, yet the bad second one must still make the whole
    // call fail.
    const Handle bogus[] = {ev.get(), reinterpret_cast<Handle>(uintptr_t(0x12345))};
    const Handle null_and_invalid[] = {nullptr, invalidHandle()};
    const Case cases[] = {
        {0, many.data(), kErrorInvalidParameter},   {kMaxWaitObjects + 1, many.data(), kErrorInvalidParameter},
        {1, nullptr, kErrorInvalidParameter},       {2, bogus, kErrorInvalidHandle},
        {1, null_and_invalid, kErrorInvalidHandle}, {1, null_and_invalid + 1, kErrorInvalidHandle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        // Clears the error left by the previous case, so that it cannot satisfy this one.
        setLastError(0);
        EXPECT_EQ(waitForMultipleObjects(c.count, c.objects, 0), kWaitFailed);
        EXPECT_EQ(getLastError(), c.error);
    }
    // Exactly kMaxWaitObjects entries are still accepted, and as all of them are signalled the
    // lowest index, 0, is reported.
    EXPECT_EQ(waitForMultipleObjects(kMaxWaitObjects, many.data(), 0), kWaitObject0);
}

TEST(Wait, ClosingTheLastHandleOfAWaitedObjectFailsTheWait) {
#if defined(_WIN32)
    GTEST_SKIP() << "the POSIX implementation's rule; a Windows wait keeps the object alive";
#endif
    // Kept as a plain handle because the test closes it itself while the thread is waiting.
    Handle ev = createEvent(false, false);
    struct Job {
        Handle ev;
        uint32_t result = 0, error = 0;
    } job{ev};
    Owned t(createThread(
        [](void *arg) -> uint32_t {
            auto *j = static_cast<Job *>(arg);
            j->result = waitForSingleObject(j->ev, kInfinite);
            // Read in the waiting thread directly after the wait, before another call can change
            // it.
            j->error = getLastError();
            return 0;
        },
        &job));
    ASSERT_TRUE(eventually([&] { return waitersForTesting(ev) == 1; }));
    ASSERT_TRUE(closeHandle(ev));
    ASSERT_EQ(waitForSingleObject(t.get(), kInfinite), kWaitObject0);
    EXPECT_EQ(job.result, kWaitFailed);
    EXPECT_EQ(job.error, kErrorInvalidHandle);
}

TEST(Wait, ADuplicateKeepsTheObjectWaitableAfterTheFirstHandleCloses) {
    Handle ev = createEvent(false, false);
    Owned dup(duplicateHandle(ev));
    ASSERT_NE(dup.get(), nullptr);
    // The duplicate has its own value, so closing the first handle invalidates that value alone
    // while the object lives on.
    ASSERT_NE(dup.get(), ev);
    ASSERT_TRUE(closeHandle(ev));
    EXPECT_FALSE(setEvent(ev));
    ASSERT_TRUE(setEvent(dup.get()));
    EXPECT_EQ(waitForSingleObject(dup.get(), 0), kWaitObject0);
}

TEST(Wait, PingPongLosesNoWakeUp) {
    // Two threads hand the turn back and forth through two automatic-reset
    // events; a lost wake-up would stall a round until its bound.
    Owned ping(createEvent(false, false)), pong(createEvent(false, false));
    constexpr int kRounds = 2000;
    struct Shared {
        Handle ping, pong;
        std::atomic<int> stalls{0};
    } shared{ping.get(), pong.get()};
    Owned partner(createThread(
        [](void *arg) -> uint32_t {
            auto *s = static_cast<Shared *>(arg);
            for (int i = 0; i < kRounds; ++i) {
                // A timeout is counted and the loop goes on to set pong, so one stall does not
                // leave the other side without its turn.
                if (waitForSingleObject(s->ping, 10000) != kWaitObject0) s->stalls.fetch_add(1);
                setEvent(s->pong);
            }
            return 0;
        },
        &shared));
    for (int i = 0; i < kRounds; ++i) {
        // Each side signals and then waits for the answer. This alternation matters because an
        // automatic-reset event keeps at most one pending signal, so two sets in a row would merge
        // into one.
        setEvent(ping.get());
        if (waitForSingleObject(pong.get(), 10000) != kWaitObject0) shared.stalls.fetch_add(1);
    }
    // The partner uses `shared` on this stack and may still add a stall, so it must end before the
    // total is read.
    ASSERT_EQ(waitForSingleObject(partner.get(), kInfinite), kWaitObject0);
    EXPECT_EQ(shared.stalls.load(), 0);
}
