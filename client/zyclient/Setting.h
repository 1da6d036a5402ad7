// NAME=VALUE settings, as zycam, its server and the GStreamer element take them.
#pragma once

#include <cstdint>
#include <string>

namespace zy {

class Device;

struct Setting {
    std::string name;
    std::string value;  // may be empty, and may hold more '='
};

// Splits at the first '='; false when there is none or the name before it is empty.
bool parseSetting(const std::string &nameValue, Setting *out);
// Writes the value as text, parsed as the parameter's type (Device::writeText), under the library's
// or the standard name (writeAnyName: ExposureTime=2000); the status. The two names that read or
// write a host file are refused with ZY_STATUS_ACCESS_DENIED: settings come from text.
// Error(status, setting.name).what() is the failure as zycam and zycam serve report it.
uint32_t applySetting(Device &device, const Setting &setting) noexcept;

}  // namespace zy
