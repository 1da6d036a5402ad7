/*
 * Builds the list of offered parameters once from the catalogue, leaving out those that name a
 * file of the host, and looks entries up in it. As findServed() searches only this list, a caller
 * cannot tell an excluded name from an unknown one.
 */
#include "ServedParams.h"

#include <cstring>

#include "zyclient/Catalogue.h"

namespace zyserve {
namespace {

ValueKind kindOf(const zy::ParamInfo &p) {
    // The command flag wins over a type, and p.type is read only when has_type says it is set.
    if (p.command || !p.has_type) return ValueKind::Command;
    switch (p.type) {
    case zy::ParamType::Float: return ValueKind::Float;
    case zy::ParamType::String: return ValueKind::Text;
    default: return ValueKind::Int;
    }
}

std::vector<ServedParam> build() {
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    std::vector<ServedParam> out;
    for (size_t i = 0; i < count; ++i) {
        const zy::ParamInfo &p = all[i];
        if (namesHostFile(p.name)) continue;
        out.push_back(ServedParam{p.name, p.has_type ? zy::typeName(p.type) : "none", kindOf(p), p.readable, p.writable,
                                  p.command, p.hex, p.description != nullptr ? p.description : ""});
    }
    return out;
}

}  // namespace

bool namesHostFile(const std::string &name) {
    return name == "nvmem_file_read_name" || name == "nvmem_file_write_name";
}

const std::vector<ServedParam> &servedParams() {
    // Built on the first call, under the language's guard for static locals, and not changed
    // afterwards, so the pointers findServed() gives out stay valid.
    static const std::vector<ServedParam> params = build();
    return params;
}

const ServedParam *findServed(const std::string &name) {
    for (const ServedParam &p : servedParams())
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace zyserve
