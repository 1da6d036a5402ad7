// The LVDS clock the sensor runs at, as the board's clock synthesiser gives it.
#pragma once

namespace zyemu {

class Board;

struct SensorClock {
    bool locked;
    float lvds_mhz;
};

// What the synthesiser runs: locked at 240 MHz from power-on until it is reprogrammed.
SensorClock sensorClock(const Board &board);

}  // namespace zyemu
