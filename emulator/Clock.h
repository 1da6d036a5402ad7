// Board time for the whole machine: real time by default; in step mode it moves
// only when told to, so tests can be deterministic.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace zyemu {

class Clock {
public:
    Clock();
    // Without a lock: read on every register access.
    uint64_t nowUs() const;
    // Switching keeps time monotonic: it continues from where it stands.
    void setStepMode(bool step);
    bool stepMode() const;
    // Only in step mode; false otherwise.
    bool advance(uint64_t us);
    // Real time again, from zero.
    void reset();

private:
    static constexpr int64_t kReal = -1;
    int64_t steadyUs() const;

    std::mutex mutex_;  // the changes
    const std::chrono::steady_clock::time_point origin_;
    // Real time: steadyUs() + offset_us_. Step mode: the frozen time (kReal in real time).
    std::atomic<int64_t> offset_us_{0};
    std::atomic<int64_t> frozen_us_{kReal};
};

}  // namespace zyemu
