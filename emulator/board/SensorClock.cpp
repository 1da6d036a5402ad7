#include "board/SensorClock.h"

#include "board/Board.h"

namespace zyemu {

SensorClock sensorClock(const Board &) { return SensorClock{true, 240.0f}; }

}  // namespace zyemu
