// A lock held for a few dozen instructions by threads that hand work over: a
// taker spins a while before it sleeps, as the holder is about to let go, and
// tries only when the lock looks free, so a spinning taker does not pull the
// holder's cache line away from it. One word, so that an object and its lock
// share a cache line; a taker that has to sleep parks in one of a few shared
// buckets.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform.h"

namespace plat {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The sleeping side, out of line in the platform library, so that every user
// of a lock (whichever module inlined its lock and unlock) parks in one place.
ZYPLAT_API void shortLockSleep(std::atomic<uint32_t> &state);
ZYPLAT_API void shortLockWake(const std::atomic<uint32_t> &state);

class ShortLock {
public:
    void lock() {
        for (int i = 0; i < kTries; ++i) {
            if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
            cpuRelax();
        }
        shortLockSleep(state_);
    }
    bool try_lock() {
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kSleepers) shortLockWake(state_);
    }

    static constexpr uint32_t kFree = 0, kHeld = 1, kSleepers = 2;

private:
    static constexpr int kTries = 100;
    std::atomic<uint32_t> state_{kFree};
};

}  // namespace plat
