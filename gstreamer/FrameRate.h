// A stream's frame rate as the device timestamps of its frames show it.
#pragma once

#include <cstdint>

#include "zyclient/Frame.h"

namespace zysrc {

// Header flags bit 1: the frame was made by a trigger.
constexpr uint32_t kFlagTriggered = 1u << 1;

class FrameRate {
public:
    enum class Kind { Unknown, Fixed, Variable };

    // A new stream: nothing of the last one is kept; the rate is unknown until start() times its first frames.
    void restart() noexcept { *this = FrameRate(); }
    // The first frame and the one after it (null: none came in time): a fixed rate from their
    // period, else a variable one.
    void start(const zy::FrameHeader &first, const zy::FrameHeader *second) noexcept;
    // Every frame after start(). True when the rate to announce changed: a triggered frame makes it variable,
    // and a fixed rate follows a period that differs clearly and stays for kSteadyFrames intervals.
    bool follow(const zy::FrameHeader &h) noexcept;

    Kind kind() const noexcept { return kind_; }
    uint64_t periodUs() const noexcept { return period_us_; }      // the fixed rate's period
    uint64_t measuredUs() const noexcept { return measured_us_; }  // the last interval's, 0 none yet
    // The fixed rate as frames per second num/den (reduced); 0/1 unless fixed.
    void fraction(int *num, int *den) const noexcept;

    static constexpr unsigned kSteadyFrames = 3;

private:
    Kind kind_ = Kind::Unknown;
    zy::FrameHeader last_;
    uint64_t period_us_ = 0, measured_us_ = 0, candidate_us_ = 0;
    unsigned steady_ = 0;
};

}  // namespace zysrc
