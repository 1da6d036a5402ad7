// The 4096-column sensor model's constants (its table fill is in SAL/SAL.h).
#pragma once

#include <cstdint>

// Training mode of this sensor's LVDS link (sensor control bits 2 and up).
constexpr uint32_t SAL_SENSOR4096_TRAINING_MODE = 2;
// Power-up sequences tried before the start-up gives up with status 1; each
// failed one takes about a second (the training wait's 1001 polls).
constexpr uint32_t SAL_SENSOR4096_TRAINING_ATTEMPTS = 10;
// The board's power-on LVDS clock, which this model keeps.
constexpr float SAL_SENSOR4096_LVDS_MHZ = 240.0f;
