/*
 * Lets a parameter be read and written by the library's name or by a standard one, which may use
 * another unit. findAnyName() resolves a name to its catalogue entry and scale; reading multiplies
 * the device's number by that scale, and writing multiplies by its inverse before the text goes to
 * the device.
 */
#include "zyclient/StandardNames.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zyclient/Device.h"

namespace zy {
namespace {

// A text of the library's unit as one of the standard's: the number scaled, "%.10g".
bool scaleText(const std::string &in, double scale, std::string *out) {
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(in.c_str(), &end);
    // The whole text must be one finite number: "12ms" stops at the m and "1e999" sets errno, so
    // both are refused.
    if (in.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v * scale);
    *out = buf;
    return true;
}

}  // namespace

const ParamInfo *findAnyName(const std::string &name, double *scale) noexcept {
    if (scale != nullptr) *scale = 1;
    // The library's own name wins over a standard one and keeps the scale of 1.
    if (const ParamInfo *p = findParam(name)) return p;
    size_t count = 0;
    const ParamInfo *all = catalogue(&count);
    for (size_t i = 0; i < count; ++i) {
        if (name != all[i].standard_name) continue;
        if (scale != nullptr) *scale = all[i].standard_scale;
        return &all[i];
    }
    return nullptr;
}

uint32_t readAnyName(const Device &device, const std::string &name, std::string *text) noexcept {
    try {
        double scale = 1;
        const ParamInfo *p = findAnyName(name, &scale);
        // A name found nowhere goes to the device unchanged, which then decides the status.
        if (p == nullptr || p->name == name) return device.readText(name, text);
        std::string raw;
        uint32_t status = device.readText(p->name, &raw);
        if (status != ZY_STATUS_OK) return status;
        // Unscaled text is passed on as it is, so it need not be a number.
        if (scale == 1) {
            *text = raw;
            return status;
        }
        return scaleText(raw, scale, text) ? ZY_STATUS_OK : ZY_STATUS_BAD_TYPE;
    } catch (...) {
        return ZY_STATUS_NO_MEMORY;
    }
}

uint32_t writeAnyName(Device &device, const std::string &name, const std::string &text) noexcept {
    try {
        double scale = 1;
        const ParamInfo *p = findAnyName(name, &scale);
        if (p == nullptr || p->name == name) return device.writeText(name, text);
        if (scale == 1) return device.writeText(p->name, text);
        std::string raw;
        // With a scale of 0.001, "5" is written as "5000".
        if (!scaleText(text, 1 / scale, &raw)) return ZY_STATUS_BAD_VALUE;
        return device.writeText(p->name, raw);
    } catch (...) {
        return ZY_STATUS_NO_MEMORY;
    }
}

}  // namespace zy
