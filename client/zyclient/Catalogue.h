// The parameter catalogue: every name of the library's get and set tables, generated at build time.
#pragma once

#include <cstddef>
#include <string>

#include "zyclient/Device.h"

namespace zy {

struct ParamInfo {
    const char *name;
    ParamType type;  // meaningful where has_type
    bool has_type;   // false for names that neither give nor take a value
    bool readable, writable;
    bool command;          // writing runs an action; the value is ignored
    bool hex;              // read as text, an integer comes in hexadecimal
    const char *suffixes;  // blank-separated name modifiers a write accepts (":value", ":direct_update")
    const char *description;
};

// The entries, get table order first; `count` receives their number.
const ParamInfo *catalogue(size_t *count) noexcept;
// The entry of `name` exactly as the library spells it; nullptr when there is none.
const ParamInfo *findParam(const std::string &name) noexcept;
// The catalogue as installed in share/zyApi/parameters.json.
const char *catalogueJson() noexcept;

}  // namespace zy
