// The parameters the server offers: every one of the catalogue except those
// that read or write a file of the host, which no request can reach.
#pragma once

#include <string>
#include <vector>

#include "ParamJson.h"

namespace zyserve {

struct ServedParam {
    std::string name;
    const char *type;  // "int", "float", "string", "int64", "none"
    ValueKind kind;    // how a write's value is checked
    bool readable, writable, command;
    bool hex;  // an identity, shown in hexadecimal
    std::string description;
};

const std::vector<ServedParam> &servedParams();
// The entry of exactly this name, or null (for host-file names, names with a modifier, unknown names).
const ServedParam *findServed(const std::string &name);
// Parameters whose value is a host path: the server never reaches them.
bool namesHostFile(const std::string &name);

}  // namespace zyserve
