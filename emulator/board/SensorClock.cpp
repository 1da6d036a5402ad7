#include "board/SensorClock.h"

#include "board/Board.h"
#include "board/ClockSynth.h"

namespace zyemu {

// A board without a synthesiser block runs its fixed power-on clock.
SensorClock sensorClock(const Board &board) {
    const ClockSynth *synth = board.find<ClockSynth>();
    if (!synth) return SensorClock{true, 240.0f};
    return SensorClock{synth->locked(), static_cast<float>(synth->lvdsMHz())};
}

}  // namespace zyemu
