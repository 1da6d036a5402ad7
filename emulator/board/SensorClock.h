// The LVDS clock the sensor runs at, as the board's clock synthesiser gives it.
#pragma once

namespace zyemu {

class ClockSynth;

struct SensorClock {
    bool locked;
    float lvds_mhz;
};

// What the synthesiser runs: locked at 240 MHz from power-on until it is reprogrammed.
// A board without a synthesiser block (nullptr) runs its fixed power-on clock.
SensorClock sensorClock(const ClockSynth *synth);

}  // namespace zyemu
