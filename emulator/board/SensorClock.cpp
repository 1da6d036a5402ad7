/*
 * Samples the synthesiser on each call, substituting a locked 240 MHz when there is none.
 */
#include "board/SensorClock.h"

#include "board/ClockSynth.h"

namespace zyemu {

SensorClock sensorClock(const ClockSynth *synth) {
    if (!synth) return SensorClock{true, 240.0f};
    return SensorClock{synth->locked(), static_cast<float>(synth->lvdsMHz())};
}

}  // namespace zyemu
