// What a parameter accepts now: its bounds evaluated against the camera, and the refusal text.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zyclient/Catalogue.h"

namespace zy {

class Device;

struct Limits {
    double min = 0, max = 0, inc = 1;
    std::string rule;  // ParamInfo::range.rule
};

// The bounds of `name` (library or standard name, in that name's unit) now: the rule's expressions
// evaluated with the camera's current values and model. ZY_STATUS_OK, the status of a read the rule
// needed, or ZY_STATUS_UNKNOWN_NAME for a name without a range.
uint32_t currentLimits(const Device &device, const std::string &name, Limits *out) noexcept;
// The same with some values taken as given instead of read (library names: a settings file's
// window checked as a whole, its exposure at its own clock).
uint32_t limitsAssuming(const Device &device, const std::string &name, const std::map<std::string, double> &assumed,
                        Limits *out) noexcept;
// True when `v` lies within the limits and on their increment.
bool withinLimits(const Limits &limits, double v) noexcept;
// "width must be a multiple of 16 between 16 and 5120 - offsetX (now 16 to 5120)", or the entries
// ("trigger_mode must be one of 0 (Off), 1 (On)"); "" when the catalogue knows no range for it.
std::string acceptedText(const Device &device, const std::string &name);
// Error(status, name).what(), followed by "; " and acceptedText where the status refused a value.
std::string failureText(const Device &device, const std::string &name, uint32_t status);

}  // namespace zy
