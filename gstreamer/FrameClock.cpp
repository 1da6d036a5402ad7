#include "FrameClock.h"

namespace zysrc {

GstClockTime FrameClock::pts(uint64_t device_us, GstClockTime arrival, GstClockTime latency) noexcept {
    const bool clocked = GST_CLOCK_TIME_IS_VALID(arrival);
    // A device time before the anchor is a new board time base (a reset camera): anchor again.
    if (!anchored_ || device_us < first_us_) {
        anchored_ = true;
        first_us_ = device_us;
        const GstClockTime back = GST_CLOCK_TIME_IS_VALID(latency) ? latency : 0;
        base_ = clocked && arrival > back ? arrival - back : 0;
    }
    GstClockTime t = base_ + (device_us - first_us_) * GST_USECOND;
    if (clocked && t > arrival) {
        const GstClockTime since = t - base_;
        if (since <= arrival) {
            base_ = arrival - since;
        } else {
            first_us_ = device_us;
            base_ = arrival;
        }
        t = arrival;
    }
    return t;
}

}  // namespace zysrc
