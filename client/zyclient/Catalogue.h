// The parameter catalogue: every name of the library's get and set tables with its unit, range,
// entries, group and standard name, generated at build time from the one parameter description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zyclient/Device.h"

namespace zy {

// One value of a parameter whose value is a code (modes, sources, activations, selectors).
struct EnumEntry {
    int64_t value;
    const char *name;  // "Off", "Line0", in the standard's style
    const char *description;
};

// A feature of the camera's GenICam description and the register the device server maps to it.
struct RegisterInfo {
    const char *name;  // "ExposureTime"; empty when the parameter has no register
    uint32_t address;  // 4-byte aligned, in the block that starts at 0x10000
    uint32_t length;   // 4, 8, or a string's length
    const char *kind;  // "int", "float", "string", "command", "enum"
};

// Bounds of a value. Each bound is a number ("16") or an expression over other parameters
// (library names) and the model's sensor size SensorWidth/SensorHeight ("SensorWidth - offsetX");
// currentLimits (zyclient/Range.h) evaluates them against the camera.
struct RangeInfo {
    const char *min, *max, *inc;  // "" when the parameter has no range
    const char *rule;             // the whole rule in words, as a refusal says it
    bool dynamic;                 // a bound depends on the camera's state or model
};

struct ParamInfo {
    const char *name;
    ParamType type;  // meaningful where has_type
    bool has_type;   // false for names that neither give nor take a value
    bool readable, writable;
    bool command;          // writing runs an action; the value is ignored
    bool hex;              // read as text, an integer comes in hexadecimal
    const char *suffixes;  // blank-separated name modifiers a write accepts (":value", ":direct_update")
    const char *description;
    const char *unit;           // "us", "MHz", "degC", "px", ... ; "" when none
    const char *group;          // "ImageFormat", "Acquisition", "ExposureGain", "IO", "Device", "Flash", "Lens"
    const char *standard_name;  // the standard feature name, or one of ours in its style
    double standard_scale;      // a value under the standard name is the library's value times this
    const char *user_set_feature;  // the user set file's feature name; "" when none
    bool host_path;                // reads or writes a host file: front ends never reach it
    RangeInfo range;
    const EnumEntry *entries;  // entry_count codes with their meanings; nullptr when none
    size_t entry_count;
    RegisterInfo genicam;
};

// The entries, get table order first; `count` receives their number.
const ParamInfo *catalogue(size_t *count) noexcept;
// The entry of `name` exactly as the library spells it; nullptr when there is none.
const ParamInfo *findParam(const std::string &name) noexcept;
// The catalogue as installed in share/zyApi/parameters.json.
const char *catalogueJson() noexcept;

}  // namespace zy
