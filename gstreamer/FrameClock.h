// Buffer timestamps from the camera's own: the device time of each frame mapped onto the
// pipeline's running time.
#pragma once

#include <gst/gst.h>

#include <cstdint>

namespace zysrc {

class FrameClock {
public:
    // A new stream or a flush: the next frame anchors the mapping again.
    void restart() noexcept { anchored_ = false; }
    // The PTS of a frame that began at device time device_us and reached the element at running time
    // `arrival` (NONE without a clock: the stream then starts at 0). The first frame is placed one
    // `latency` before its arrival; later ones keep the device's spacing, and are only moved back when the
    // device time runs ahead of the clock (a frame cannot have begun after it arrived).
    GstClockTime pts(uint64_t device_us, GstClockTime arrival, GstClockTime latency) noexcept;

private:
    bool anchored_ = false;
    uint64_t first_us_ = 0;
    GstClockTime base_ = 0;
};

}  // namespace zysrc
