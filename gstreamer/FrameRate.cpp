#include "FrameRate.h"

#include <numeric>

namespace zysrc {

namespace {

// |a - b| within percent of b.
bool near(uint64_t a, uint64_t b, uint64_t percent) {
    const uint64_t d = a > b ? a - b : b - a;
    return d * 100 <= b * percent;
}

// Microseconds per frame from frame a to the later frame b (frames lost between them counted by
// their numbers); 0 when the two show no rate: triggered, out of order or at the same time.
uint64_t periodBetween(const zy::FrameHeader &a, const zy::FrameHeader &b) noexcept {
    if (((a.flags | b.flags) & kFlagTriggered) != 0) return 0;
    if (b.number <= a.number || b.timestamp_us <= a.timestamp_us) return 0;
    return (b.timestamp_us - a.timestamp_us) / (b.number - a.number);
}

}  // namespace

void FrameRate::start(const zy::FrameHeader &first, const zy::FrameHeader *second) noexcept {
    const uint64_t p = second ? periodBetween(first, *second) : 0;
    kind_ = p ? Kind::Fixed : Kind::Variable;
    period_us_ = p;
    if (p) measured_us_ = p;
    last_ = second ? *second : first;
    steady_ = 0;
}

bool FrameRate::follow(const zy::FrameHeader &h) noexcept {
    const uint64_t p = periodBetween(last_, h);
    last_ = h;
    if ((h.flags & kFlagTriggered) != 0) {
        if (kind_ == Kind::Variable) return false;
        kind_ = Kind::Variable;
        return true;
    }
    if (p) measured_us_ = p;
    if (kind_ != Kind::Fixed || p == 0) return false;
    if (near(p, period_us_, 5)) {
        steady_ = 0;
        return false;
    }
    // One odd interval (a frame delivered out of turn) is not a new rate.
    if (steady_ > 0 && near(p, candidate_us_, 1))
        ++steady_;
    else {
        candidate_us_ = p;
        steady_ = 1;
    }
    if (steady_ < kSteadyFrames) return false;
    period_us_ = p;
    steady_ = 0;
    return true;
}

void FrameRate::fraction(int *num, int *den) const noexcept {
    if (kind_ != Kind::Fixed || period_us_ == 0 || period_us_ > uint64_t(INT32_MAX)) {
        *num = 0;
        *den = 1;
        return;
    }
    const uint64_t g = std::gcd(uint64_t(1000000), period_us_);
    *num = int(1000000 / g);
    *den = int(period_us_ / g);
}

}  // namespace zysrc
