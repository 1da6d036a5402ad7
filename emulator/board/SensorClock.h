// The LVDS clock the sensor runs at, as the board's clock synthesiser gives it.
#pragma once

namespace zyemu {

class Board;

struct SensorClock {
    bool locked;
    float lvds_mhz;
};

// Power-on default: locked at 240 MHz until the synthesiser is reprogrammed.
SensorClock sensorClock(const Board &board);

}  // namespace zyemu
