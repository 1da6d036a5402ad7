/*
 * Supplies board time in microseconds, either steady time plus an offset or a frozen value.
 * frozen_us_ selects the mode: kReal means real time, and other values are the time itself.
 * Changes take the mutex, while readers use only the atomics.
 */
#include "Clock.h"

namespace zyemu {

Clock::Clock() : origin_(std::chrono::steady_clock::now()) {}

int64_t Clock::steadyUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - origin_).count();
}

// A change is published by frozen_us_: it is written after the offset on the
// way to real time, so a reader that sees real time sees its offset.
uint64_t Clock::nowUs() const {
    const int64_t frozen = frozen_us_.load(std::memory_order_acquire);
    if (frozen != kReal) return static_cast<uint64_t>(frozen);
    return static_cast<uint64_t>(steadyUs() + offset_us_.load(std::memory_order_relaxed));
}

void Clock::setStepMode(bool step) {
    std::lock_guard<std::mutex> g(mutex_);
    const int64_t frozen = frozen_us_.load(std::memory_order_relaxed);
    // Already in the wanted mode. Going on in real time would take kReal for a time and compute an
    // offset from it.
    if (step == (frozen != kReal)) return;
    if (step) {
        frozen_us_.store(steadyUs() + offset_us_.load(std::memory_order_relaxed), std::memory_order_release);
    } else {
        // Time goes on from the frozen value: frozen at 5000 with steadyUs() at 8000 gives offset
        // -3000, so nowUs() starts at 5000.
        offset_us_.store(frozen - steadyUs(), std::memory_order_relaxed);
        frozen_us_.store(kReal, std::memory_order_release);
    }
}

bool Clock::stepMode() const { return frozen_us_.load(std::memory_order_relaxed) != kReal; }

bool Clock::advance(uint64_t us) {
    std::lock_guard<std::mutex> g(mutex_);
    const int64_t frozen = frozen_us_.load(std::memory_order_relaxed);
    if (frozen == kReal) return false;
    frozen_us_.store(frozen + static_cast<int64_t>(us), std::memory_order_release);
    return true;
}

void Clock::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    offset_us_.store(-steadyUs(), std::memory_order_relaxed);
    frozen_us_.store(kReal, std::memory_order_release);
}

}  // namespace zyemu
