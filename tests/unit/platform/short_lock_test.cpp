// The short lock of hand-overs, also where takers have to sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/ShortLock.h"
#include "PlatformTestUtil.h"

using plattest::eventually;

namespace {

TEST(ShortLock, ExcludesAndWakesTakersThatSleptWhileItWasHeldLong) {
    plat::ShortLock lock;
    long count = 0;  // changed only under the lock
    std::atomic<int> done{0};
    constexpr int kThreads = 6, kRounds = 20000;
    std::vector<std::thread> threads;
    {
        // Held far beyond the takers' spin, so they park and must be woken.
        std::lock_guard<plat::ShortLock> g(lock);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    std::lock_guard<plat::ShortLock> inner(lock);
                    ++count;
                    if (i % 5000 == 0) plat::sleepMs(1);  // parks the others again
                }
                ++done;
            });
        plat::sleepMs(50);
        EXPECT_EQ(done.load(), 0);
        EXPECT_FALSE(lock.try_lock());
    }
    // A taker never woken cannot be joined: the failure here ends the whole program.
    ASSERT_TRUE(eventually([&] { return done.load() == kThreads; }));
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(count, long{kThreads} * kRounds);
    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
}

}  // namespace
