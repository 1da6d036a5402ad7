/*
 * Merges the library's get and set tables with a descriptions file into one list of parameters and
 * renders it as JSON. The descriptions are parsed first into a map, which the merge looks up when
 * it first meets a name. The get table is walked before the set table, which fixes the order and
 * lets the readable type win.
 */
#include "CatalogueBuild.h"

#include <fstream>

#include "zyApi.h"
#include "zyApi/zyApiParam.h"

namespace {

const char *typeText(int32_t type) {
    switch (type) {
    case ZY_TYPE_INT: return "int";
    case ZY_TYPE_FLOAT: return "float";
    case ZY_TYPE_STRING: return "string";
    case ZY_TYPE_INT64: return "int64";
    default: return "none";
    }
}

std::vector<ZyParamInfo> table(size_t (*read)(ZyParamInfo *, size_t)) {
    // The first call, with no buffer, returns the entry count, and the second fills the vector
    // sized from it.
    std::vector<ZyParamInfo> out(read(nullptr, 0));
    read(out.data(), out.size());
    return out;
}

}  // namespace

bool readDescriptions(const std::string &path, std::map<std::string, std::string> *out, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    // Counts skipped blank and comment lines too, so an error gives the line's real position in
    // the file.
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        size_t close = line.size() > 1 && line[0] == '"' ? line.find('"', 1) : std::string::npos;
        // For the line "gain" Sensor gain, close is 5 and text is 7. Text equal to close + 1 means
        // no blank follows the quote, and npos means a missing quote or description.
        size_t text = close == std::string::npos ? close : line.find_first_not_of(" \t", close + 1);
        if (text == std::string::npos || text == close + 1) {
            *error = path + ":" + std::to_string(n) + ": not \"name\" followed by a description";
            return false;
        }
        std::string name = line.substr(1, close - 1);
        if (!out->emplace(name, line.substr(text)).second) {
            *error = path + ":" + std::to_string(n) + ": \"" + name + "\" is described twice";
            return false;
        }
    }
    return true;
}

std::vector<CatalogueEntry> buildCatalogue(const std::map<std::string, std::string> &descriptions) {
    std::vector<ZyParamInfo> gets = table(zyApiParamGetTable), sets = table(zyApiParamSetTable);
    const ZyParamModifier *modifiers = nullptr;
    size_t modifier_count = zyApiParamModifiers(&modifiers);
    std::vector<CatalogueEntry> out;
    auto entry = [&](const char *name) -> CatalogueEntry & {
        for (CatalogueEntry &e : out)
            if (e.name == name) return e;
        // Adding an entry may move the vector's storage, so a returned reference holds only until
        // the next call; both loops below use one at a time.
        out.push_back(CatalogueEntry{name, "none", false, false, false, false, {}, {}});
        auto d = descriptions.find(name);
        if (d != descriptions.end()) out.back().description = d->second;
        return out.back();
    };
    for (const ZyParamInfo &g : gets) {
        CatalogueEntry &e = entry(g.name);
        e.readable = g.refusal == 0;
        e.hex = g.hex;
        if (e.readable) e.type = typeText(g.type);
    }
    for (const ZyParamInfo &s : sets) {
        CatalogueEntry &e = entry(s.name);
        e.writable = s.refusal == 0;
        e.command = s.command;
        // The set table supplies a type only where the get table left none, as for a name that can
        // be written but not read.
        if (e.type == "none" && e.writable) e.type = typeText(s.type);
        if (!e.writable) continue;
        // Every writable name ignores ":value"; the modifiers are checked per name.
        e.suffixes.push_back(":value");
        for (size_t i = 0; i < modifier_count; ++i)
            if (e.name == modifiers[i].base) e.suffixes.push_back(modifiers[i].suffix);
    }
    return out;
}

std::string catalogueJson(const std::vector<CatalogueEntry> &entries) {
    std::string j = "{\n  \"parameters\": [\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const CatalogueEntry &e = entries[i];
        j += "    {\"name\": " + quoted(e.name) + ", \"type\": " + quoted(e.type) +
             ", \"readable\": " + (e.readable ? "true" : "false") +
             ", \"writable\": " + (e.writable ? "true" : "false") + ", \"command\": " + (e.command ? "true" : "false") +
             ", \"hex\": " + (e.hex ? "true" : "false") + ", \"suffixes\": [";
        for (size_t k = 0; k < e.suffixes.size(); ++k) j += (k ? ", " : "") + quoted(e.suffixes[k]);
        // The last entry gets no comma, since JSON does not allow a trailing one.
        j += "], \"description\": " + quoted(e.description) + "}" + (i + 1 < entries.size() ? ",\n" : "\n");
    }
    return j + "  ]\n}\n";
}

std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
