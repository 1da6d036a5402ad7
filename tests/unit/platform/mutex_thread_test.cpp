// Mutex ownership, threads and handle validity.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "PlatformTestUtil.h"

using namespace plat;
using plattest::eventually;
using plattest::Owned;

namespace {

struct MutexJob {
    Handle mutex;
    Handle go;           // the thread releases what it holds when this is set
    uint32_t first = 0;  // its first wait on the mutex
    bool released = false;
    uint32_t release_error = 0;
};

// Tries to release a mutex it does not own, then takes it and holds it until `go`.
uint32_t takeAndHold(void *arg) {
    auto *j = static_cast<MutexJob *>(arg);
    if (!releaseMutex(j->mutex)) j->release_error = getLastError();
    j->first = waitForSingleObject(j->mutex, kInfinite);
    waitForSingleObject(j->go, kInfinite);
    j->released = releaseMutex(j->mutex);
    return 0;
}

}  // namespace

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
    Owned m(createMutex(true));
    Owned go(createEvent(true, false));
    // The creator owns it and may take it again.
    EXPECT_EQ(waitForSingleObject(m.get(), 0), kWaitObject0);

    MutexJob job{m.get(), go.get()};
    Owned t(createThread(takeAndHold, &job));
    ASSERT_TRUE(eventually([&] { return waitersForTesting(m.get()) == 1; }));
    EXPECT_EQ(job.release_error, kErrorNotOwner);

    // Two acquisitions need two releases before the other thread gets it.
    ASSERT_TRUE(releaseMutex(m.get()));
    EXPECT_EQ(waitersForTesting(m.get()), 1u);
    ASSERT_TRUE(releaseMutex(m.get()));
#if defined(_WIN32)  // counted there until the waiter's thread is back from the system's wait
    EXPECT_TRUE(eventually([&] { return waitersForTesting(m.get()) == 0; }));
#else
    EXPECT_EQ(waitersForTesting(m.get()), 0u);
#endif
    EXPECT_FALSE(releaseMutex(m.get()));
    EXPECT_EQ(getLastError(), kErrorNotOwner);
    EXPECT_EQ(waitForSingleObject(m.get(), 0), kWaitTimeout);

    ASSERT_TRUE(setEvent(go.get()));
    ASSERT_EQ(waitForSingleObject(t.get(), kInfinite), kWaitObject0);
    EXPECT_EQ(job.first, kWaitObject0);
    EXPECT_TRUE(job.released);
    EXPECT_EQ(waitForSingleObject(m.get(), 0), kWaitObject0);
    EXPECT_TRUE(releaseMutex(m.get()));
}

TEST(Mutex, InAMultipleWaitOnlyTheWinnerIsTaken) {
    Owned ev(createEvent(true, true));
    Owned m(createMutex(false));
    const Handle objects[] = {ev.get(), m.get()};
    EXPECT_EQ(waitForMultipleObjects(2, objects, 0), kWaitObject0);
    // The mutex was not taken: releasing it fails.
    EXPECT_FALSE(releaseMutex(m.get()));
    ASSERT_TRUE(resetEvent(ev.get()));
    EXPECT_EQ(waitForMultipleObjects(2, objects, 0), kWaitObject0 + 1);
    EXPECT_TRUE(releaseMutex(m.get()));
}

TEST(Thread, HandleIsSignalledOnExitAndKeepsTheExitCode) {
    Owned go(createEvent(true, false));
    Owned t(createThread(
        [](void *arg) -> uint32_t {
            waitForSingleObject(static_cast<Handle>(arg), kInfinite);
            return 42;
        },
        go.get()));
    ASSERT_NE(t.get(), nullptr);
    uint32_t code = 0;
    ASSERT_TRUE(getExitCodeThread(t.get(), &code));
    EXPECT_EQ(code, 259u);
    EXPECT_EQ(waitForSingleObject(t.get(), 0), kWaitTimeout);
    ASSERT_TRUE(setEvent(go.get()));
    EXPECT_EQ(waitForSingleObject(t.get(), kInfinite), kWaitObject0);
    // Signalled for good: a thread handle is never consumed.
    EXPECT_EQ(waitForSingleObject(t.get(), 0), kWaitObject0);
    ASSERT_TRUE(getExitCodeThread(t.get(), &code));
    EXPECT_EQ(code, 42u);
}

TEST(Thread, HandleClosedWhileTheThreadRuns) {
    static std::atomic<bool> ran{false};
    ran = false;
    Owned go(createEvent(true, false));
    Handle t = createThread(
        [](void *arg) -> uint32_t {
            waitForSingleObject(static_cast<Handle>(arg), kInfinite);
            ran = true;
            return 0;
        },
        go.get());
    ASSERT_TRUE(closeHandle(t));
    uint32_t code = 0;
    EXPECT_FALSE(getExitCodeThread(t, &code));
    ASSERT_TRUE(setEvent(go.get()));
    EXPECT_TRUE(eventually([] { return ran.load(); }));
}

TEST(Thread, NullProcedureIsRefused) {
    EXPECT_EQ(createThread(nullptr, nullptr), nullptr);
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);
}

TEST(Handle, ReusedSlotsDoNotReviveClosedHandles) {
#if defined(_WIN32)
    GTEST_SKIP() << "the handle table of the POSIX implementation; Windows reuses handle values";
#endif
    std::vector<Handle> old;
    for (int i = 0; i < 300; ++i) old.push_back(createEvent(true, false));
    for (Handle h : old) ASSERT_TRUE(closeHandle(h));
    std::vector<Handle> fresh;
    for (int i = 0; i < 300; ++i) fresh.push_back(createEvent(true, false));
    const std::set<Handle> old_set(old.begin(), old.end());
    for (Handle h : fresh) {
        EXPECT_EQ(old_set.count(h), 0u);
        EXPECT_TRUE(setEvent(h));
    }
    for (Handle h : old) {
        EXPECT_FALSE(setEvent(h));
        EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    }
    for (Handle h : fresh) EXPECT_TRUE(closeHandle(h));
}

TEST(Handle, ClosedAndStaleHandlesFail) {
    Handle ev = createEvent(true, false);
    ASSERT_TRUE(isValid(ev));
    ASSERT_TRUE(closeHandle(ev));
#if !defined(_WIN32)
    // New objects take the freed slots without reviving the old handle value
    // (Windows hands a closed handle's value out again).
    Owned later[100];
    for (Owned &o : later) {
        o.h = createEvent(true, false);
        ASSERT_NE(o.get(), ev);
    }
#endif
    struct Case {
        const char *what;
        bool ok;
    };
    const Case cases[] = {
        {"setEvent", setEvent(ev)},
        {"resetEvent", resetEvent(ev)},
        {"releaseMutex", releaseMutex(ev)},
        {"closeHandle", closeHandle(ev)},
        {"waitForSingleObject", waitForSingleObject(ev, 0) != kWaitFailed},
        {"duplicateHandle", duplicateHandle(ev) != nullptr},
        {"deviceIoControl", deviceIoControl(ev, 1, nullptr, 0, nullptr, 0, nullptr)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.ok);
    }
#if !defined(_WIN32)  // by now Windows may have handed the value out again
    setLastError(0);
    EXPECT_FALSE(closeHandle(ev));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
#endif
    for (Handle h : {Handle(nullptr), invalidHandle()}) {
        setLastError(0);
        EXPECT_FALSE(closeHandle(h));
        EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    }
}

// A thread that used a handle keeps no hold on it: once another thread has
// closed it, the handle fails there too, also after its slot was taken again.
TEST(Handle, AHandleUsedBeforeAnotherThreadClosedItFailsAfterwards) {
#if defined(_WIN32)
    GTEST_SKIP() << "the POSIX handle table's per-thread cache; Windows reuses a closed handle's value";
#endif
    struct Kind {
        const char *what;
        Handle (*create)();
        bool (*use)(Handle);
    };
    const Kind kinds[] = {
        {"event", [] { return createEvent(false, false); }, [](Handle h) { return setEvent(h); }},
        {"mutex", [] { return createMutex(false); },
         [](Handle h) { return waitForSingleObject(h, 0) == kWaitObject0 && releaseMutex(h); }},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        Handle h = k.create();
        std::mutex m;
        std::condition_variable cv;
        int step = 0;  // 1: used there, 2: closed here, 3: checked there
        auto stepTo = [&](int n) {
            std::lock_guard<std::mutex> g(m);
            step = n;
            cv.notify_all();
        };
        auto waitFor = [&](int n) {
            std::unique_lock<std::mutex> lk(m);
            return cv.wait_for(lk, std::chrono::seconds(10), [&] { return step >= n; });
        };
        bool used = false, failed_after = false, waited_after = false;
        uint32_t error_after = 0;
        std::vector<Handle> fresh;
        bool fresh_ok = true;
        std::thread user([&] {
            used = k.use(h) && k.use(h);
            stepTo(1);
            if (!waitFor(2)) return;
            failed_after = !k.use(h);
            error_after = getLastError();
            waited_after = waitForSingleObject(h, 0) == kWaitFailed;
            for (Handle f : fresh) fresh_ok = fresh_ok && k.use(f);
            stepTo(3);
        });
        // Checked without returning: the user thread is joined whatever happens.
        EXPECT_TRUE(waitFor(1));
        EXPECT_TRUE(closeHandle(h));
        // The freed slot is handed out again.
        for (int i = 0; i < 300; ++i) fresh.push_back(k.create());
        stepTo(2);
        EXPECT_TRUE(waitFor(3));
        user.join();
        EXPECT_TRUE(used);
        EXPECT_TRUE(failed_after);
        EXPECT_EQ(error_after, kErrorInvalidHandle);
        EXPECT_TRUE(waited_after);
        EXPECT_TRUE(fresh_ok);
        for (Handle f : fresh) closeHandle(f);
    }
}

TEST(Handle, ObjectsOfTheWrongKindAreRefused) {
    Owned ev(createEvent(false, false));
    Owned m(createMutex(false));
    EXPECT_FALSE(releaseMutex(ev.get()));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(setEvent(m.get()));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    uint32_t code = 0;
    EXPECT_FALSE(getExitCodeThread(ev.get(), &code));
    EXPECT_FALSE(destroyDeviceInfoList(ev.get()));
    // The refusals left the objects alone.
    EXPECT_TRUE(setEvent(ev.get()));
    EXPECT_EQ(waitForSingleObject(m.get(), 0), kWaitObject0);
    EXPECT_TRUE(releaseMutex(m.get()));
}

TEST(Memory, LocalAllocIsZeroed) {
    auto *p = static_cast<unsigned char *>(localAllocZeroed(4096));
    ASSERT_NE(p, nullptr);
    unsigned char zero[4096] = {};
    EXPECT_EQ(std::memcmp(p, zero, sizeof zero), 0);
    localFree(p);
    localFree(nullptr);
}

TEST(Mutex, AThreadEndingAsOwnerReleasesIt) {
    Owned m(createMutex(false));
    struct Job {
        Handle m;
        uint32_t took = 0;
    } job{m.get()};
    Owned t(createThread(
        [](void *arg) -> uint32_t {
            auto *j = static_cast<Job *>(arg);
            j->took = waitForSingleObject(j->m, 0);
            return 0;  // ends still owning it
        },
        &job));
    ASSERT_EQ(waitForSingleObject(t.get(), kInfinite), kWaitObject0);
    EXPECT_EQ(job.took, kWaitObject0);
    // Released before the thread's handle was signalled.
    EXPECT_EQ(waitForSingleObject(m.get(), 0), kWaitObject0);
    EXPECT_TRUE(releaseMutex(m.get()));
}
