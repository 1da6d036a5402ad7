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
    uint64_t nowUs() const;
    // Switching keeps time monotonic: it continues from where it stands.
    void setStepMode(bool step);
    bool stepMode() const;
    // Only in step mode; false otherwise.
    bool advance(uint64_t us);
    // Real time again, from zero.
    void reset();

private:
    uint64_t realUsLocked() const;

    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point epoch_;
    uint64_t base_us_ = 0;           // time at epoch_ (real mode) or the frozen time (step mode)
    std::atomic<bool> step_{false};  // read without the lock on every register access
};

}  // namespace zyemu
