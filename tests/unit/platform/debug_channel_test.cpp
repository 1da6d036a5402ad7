// The debugger output channel.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PlatformTestUtil.h"

using namespace plat;
using plattest::Owned;

namespace {

// The tests attach listeners to the debugger output channel, write lines from one or several
// threads, and check what arrives. Collector is the listener's context: it keeps the lines and
// counts calls that run at the same time. The rules under test are that lines arrive whole and one
// at a time, that nothing arrives once a detach has returned, and that a detach waits for a
// delivery in progress unless the listener itself asks for it.
struct Collector {
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

void collect(void *ctx, const char *line) {
    auto *c = static_cast<Collector *>(ctx);
    // The counter goes up before the mutex is taken. Inside the mutex, calls would already be in
    // single file and an overlap could not be seen.
    if (c->inside.fetch_add(1) != 0) c->overlaps.fetch_add(1);
    {
        std::lock_guard<std::mutex> g(c->lock);
        c->lines.emplace_back(line);
    }
    c->inside.fetch_sub(1);
}

// Declare this after the listener's context. Locals are destroyed in reverse order, so the
// listener is detached before its context goes away, even when an ASSERT leaves the test early.
struct Detach {
    ~Detach() { setDebugListener(nullptr, nullptr); }
};

constexpr int kThreads = 4;
constexpr int kLinesEach = 200;

uint32_t writeLines(void *arg) {
    // The pointer argument carries the thread's number itself and is not to be dereferenced.
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
    for (int i = 0; i < kLinesEach; ++i) {
        const std::string line = "thread " + std::to_string(id) + " line " + std::to_string(i) + "\n";
        outputDebugString(line.c_str());
    }
    return 0;
}

}  // namespace

TEST(DebugChannel, WholeLinesFromSeveralThreadsReachTheListener) {
    Collector c;
    Detach d;
    setDebugListener(collect, &c);
    std::vector<Handle> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(createThread(writeLines, reinterpret_cast<void *>(uintptr_t(i))));
    for (Handle t : threads) {
        // Every writer has finished before the detach below, so no line can be missed because it
        // was written too late.
        ASSERT_EQ(waitForSingleObject(t, kInfinite), kWaitObject0);
        closeHandle(t);
    }
    setDebugListener(nullptr, nullptr);
    EXPECT_EQ(c.overlaps.load(), 0);
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLinesEach; ++i)
            expected.insert("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
    // The size is compared first because a set would hide duplicates: 4 threads with 200 lines
    // each must give exactly 800 entries.
    ASSERT_EQ(c.lines.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(c.lines.begin(), c.lines.end()), expected);
}

TEST(DebugChannel, NothingArrivesAfterDetachOrWithoutListener) {
    Collector c;
    Detach d;
    outputDebugString("before attach\n");
    setDebugListener(collect, &c);
    outputDebugString("attached\n");
    // A null line must not reach the collector. The final checks would find any extra entry
    // between "attached" and the "busy" lines.
    outputDebugString(nullptr);

    // Writers keep going while the listener is detached: once detach has
    // returned, the count must not move.
    std::atomic<bool> stop{false};
    struct Job {
        std::atomic<bool> *stop;
    } job{&stop};
    Owned writer(createThread(
        [](void *arg) -> uint32_t {
            auto *j = static_cast<Job *>(arg);
            while (!j->stop->load()) outputDebugString("busy\n");
            return 0;
        },
        &job));
    sleepMs(5);
    setDebugListener(nullptr, nullptr);
    // The count is taken after the detach has returned, while the writer is still running. The 20
    // ms sleep then gives it time to write lines that must go nowhere.
    size_t at_detach;
    {
        std::lock_guard<std::mutex> g(c.lock);
        at_detach = c.lines.size();
    }
    sleepMs(20);
    stop = true;
    // The writer has to end before its job and the collector leave scope, and before the lines are
    // read without the lock.
    ASSERT_EQ(waitForSingleObject(writer.get(), kInfinite), kWaitObject0);
    outputDebugString("after detach\n");
    EXPECT_EQ(c.lines.size(), at_detach);
    EXPECT_EQ(c.inside.load(), 0);
    // The writer may not have run at all in its 5 ms, so one line is the least that can be relied
    // on. It also guards the front() call below.
    ASSERT_GE(c.lines.size(), 1u);
    EXPECT_EQ(c.lines.front(), "attached\n");
    for (size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ(c.lines[i], "busy\n");
}

TEST(DebugChannel, AListenerMayDetachItself) {
    struct Self {
        int calls = 0;
    } self;
    Detach d;
    setDebugListener(
        [](void *ctx, const char *) {
            static_cast<Self *>(ctx)->calls++;
            // This detach runs inside a delivery, so waiting for that delivery to end would hang
            // the thread on itself.
            setDebugListener(nullptr, nullptr);
        },
        &self);
    outputDebugString("one\n");
    outputDebugString("two\n");
    EXPECT_EQ(self.calls, 1);
}

TEST(DebugChannel, DetachWaitsForALineBeingDelivered) {
    struct Gate {
        Handle entered, release;
        // Both events must start unset: the listener sets the first to say it is running, then
        // stays inside the call until the test sets the second.
        std::atomic<int> calls{0};
    } gate{createEvent(true, false), createEvent(true, false)};
    Detach d;
    setDebugListener(
        [](void *ctx, const char *) {
            auto *g = static_cast<Gate *>(ctx);
            g->calls.fetch_add(1);
            setEvent(g->entered);
            waitForSingleObject(g->release, kInfinite);
        },
        &gate);
    Owned writer(createThread(
        [](void *) -> uint32_t {
            outputDebugString("held line\n");
            return 0;
        },
        nullptr));
    // The detacher starts only once the listener is known to be inside its call. Otherwise the
    // detach could come first and have nothing to wait for.
    ASSERT_EQ(waitForSingleObject(gate.entered, kInfinite), kWaitObject0);
    Owned detacher(createThread(
        [](void *) -> uint32_t {
            setDebugListener(nullptr, nullptr);
            return 0;
        },
        nullptr));
    // The detach cannot return while the listener is still running.
    EXPECT_EQ(waitForSingleObject(detacher.get(), 30), kWaitTimeout);
    ASSERT_TRUE(setEvent(gate.release));
    ASSERT_EQ(waitForSingleObject(detacher.get(), kInfinite), kWaitObject0);
    // Both threads are joined before the events are closed, since the listener waits on one of
    // them.
    ASSERT_EQ(waitForSingleObject(writer.get(), kInfinite), kWaitObject0);
    outputDebugString("after\n");
    EXPECT_EQ(gate.calls.load(), 1);
    closeHandle(gate.entered);
    closeHandle(gate.release);
}
