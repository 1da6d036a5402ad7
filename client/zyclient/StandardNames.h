// Standard feature names (ExposureTime, Width, OffsetX, ...) beside the library's own names.
#pragma once

#include <cstdint>
#include <string>

#include "zyclient/Catalogue.h"

namespace zy {

class Device;

// The catalogue entry of a library name or a standard name (the library's spelling wins);
// nullptr when neither. `scale` (may be null) receives the factor from the library's unit to the
// name's: 1 for a library name.
const ParamInfo *findAnyName(const std::string &name, double *scale = nullptr) noexcept;
// readText/writeText under either name, converting the value where the standard's unit differs.
uint32_t readAnyName(const Device &device, const std::string &name, std::string *text) noexcept;
uint32_t writeAnyName(Device &device, const std::string &name, const std::string &text) noexcept;

}  // namespace zy
