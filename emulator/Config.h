// The text form of ZYEMU_CAMERAS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/CameraConfig.h"

namespace zyemu {

// Parses "key=value,...;key=value,..." (keys sensor, serial, user, lens, timing; all
// optional). Every camera whose text is bad is left out with a line in *errors.
std::vector<CameraConfig> parseCameraList(const std::string &text, std::vector<std::string> *errors);

// "<dir>/<serial as %08X>.flash"
std::string flashFileFor(const std::string &dir, uint32_t serial_number);

}  // namespace zyemu
