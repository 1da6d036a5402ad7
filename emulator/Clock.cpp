#include "Clock.h"

namespace zyemu {

Clock::Clock() : epoch_(std::chrono::steady_clock::now()) {}

uint64_t Clock::realUsLocked() const {
    auto d = std::chrono::steady_clock::now() - epoch_;
    return base_us_ + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

uint64_t Clock::nowUs() const {
    std::lock_guard<std::mutex> g(mutex_);
    return step_ ? base_us_ : realUsLocked();
}

void Clock::setStepMode(bool step) {
    std::lock_guard<std::mutex> g(mutex_);
    if (step == step_) return;
    if (step) {
        base_us_ = realUsLocked();
    } else {
        epoch_ = std::chrono::steady_clock::now();
    }
    step_ = step;
}

bool Clock::stepMode() const { return step_.load(std::memory_order_relaxed); }

bool Clock::advance(uint64_t us) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!step_) return false;
    base_us_ += us;
    return true;
}

void Clock::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    step_ = false;
    base_us_ = 0;
    epoch_ = std::chrono::steady_clock::now();
}

}  // namespace zyemu
