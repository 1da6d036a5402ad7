/*
 * Merges the library's get and set parameter tables into one list of entries and compares that
 * list with the generated catalogue in both directions. The get table is read first, so it fixes
 * the order and the type of readable names; the set table then adds write access, commands and
 * suffixes. Each difference becomes one line of text, and zyparamgen copies its files only when
 * there are none.
 */
#include "CatalogueBuild.h"

#include <cstring>

#include "zyApi.h"
#include "Layers/Preset/USL_UpperLayer.h"
#include "zyApi/zyApiParam.h"
#include "zyclient/Catalogue.h"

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

// Calls the reader twice: with a null buffer for the number of entries, then with a vector of that
// size to fill.
std::vector<ZyParamInfo> table(size_t (*read)(ZyParamInfo *, size_t)) {
    std::vector<ZyParamInfo> out(read(nullptr, 0));
    read(out.data(), out.size());
    return out;
}

}  // namespace

std::vector<CatalogueEntry> buildCatalogue(const std::map<std::string, std::string> &descriptions) {
    std::vector<ZyParamInfo> gets = table(zyApiParamGetTable), sets = table(zyApiParamSetTable);
    const ZyParamModifier *modifiers = nullptr;
    size_t modifier_count = zyApiParamModifiers(&modifiers);
    std::vector<CatalogueEntry> out;
    // Finds the entry of a name or appends a blank one, which keeps names unique and in order of
    // first appearance. The reference lasts only until the next append, since growing the vector
    // may move the entries.
    auto entry = [&](const char *name) -> CatalogueEntry & {
        for (CatalogueEntry &e : out)
            if (e.name == name) return e;
        out.push_back(CatalogueEntry{name, "none", false, false, false, false, {}, {}});
        auto d = descriptions.find(name);
        if (d != descriptions.end()) out.back().description = d->second;
        return out.back();
    };
    for (const ZyParamInfo &g : gets) {
        CatalogueEntry &e = entry(g.name);
        // A name can be listed and still be refused for reading; its entry then stays, with type
        // "none" for now.
        e.readable = g.refusal == 0;
        e.hex = g.hex;
        if (e.readable) e.type = typeText(g.type);
    }
    for (const ZyParamInfo &s : sets) {
        CatalogueEntry &e = entry(s.name);
        e.writable = s.refusal == 0;
        e.command = s.command;
        // The set table's type counts only where reading gave none, so a write-only name still
        // gets a type and a readable one keeps its own.
        if (e.type == "none" && e.writable) e.type = typeText(s.type);
        if (!e.writable) continue;
        // Every writable name ignores ":value"; the modifiers are checked per name.
        e.suffixes.push_back(":value");
        for (size_t i = 0; i < modifier_count; ++i)
            if (e.name == modifiers[i].base) e.suffixes.push_back(modifiers[i].suffix);
    }
    return out;
}

// Takes the descriptions from the catalogue itself, so their wording is never compared, only
// types, flags, suffixes and user set features.
std::vector<std::string> catalogueMismatches() {
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    std::map<std::string, std::string> descriptions;
    for (size_t i = 0; i < count; ++i) descriptions[all[i].name] = all[i].description;
    std::vector<CatalogueEntry> tables = buildCatalogue(descriptions);
    std::vector<std::string> out;
    auto say = [&](const std::string &name, const std::string &what) {
        out.push_back("parameter \"" + name + "\": " + what);
    };
    for (size_t i = 0; i < count; ++i) {
        const zy::ParamInfo &p = all[i];
        const CatalogueEntry *t = nullptr;
        for (const CatalogueEntry &e : tables)
            if (e.name == p.name) t = &e;
        // Without a table entry there is nothing to compare, so the remaining checks are skipped
        // for this name.
        if (t == nullptr) {
            say(p.name, "described, but in neither of the library's tables");
            continue;
        }
        // A described name without a value type is compared as "none", the same word the tables'
        // side uses.
        std::string type = p.has_type ? zy::typeName(p.type) : "none";
        if (t->type != type) say(p.name, "the tables give type " + t->type + ", the description " + type);
        if (t->readable != p.readable) say(p.name, "readable differs between the tables and the description");
        if (t->writable != p.writable) say(p.name, "writable differs between the tables and the description");
        if (t->command != p.command) say(p.name, "command differs between the tables and the description");
        if (t->hex != p.hex) say(p.name, "hex differs between the tables and the description");
        // Joined with single blanks in table order and compared as one text, so the description
        // must list the same suffixes in the same order: ":value" comes first for a writable name.
        std::string suffixes;
        for (const std::string &s : t->suffixes) suffixes += (suffixes.empty() ? "" : " ") + s;
        if (suffixes != p.suffixes) say(p.name, "the tables take \"" + suffixes + "\", the description \"" + p.suffixes + "\"");
        // An empty feature name means the parameter is in no user set; any other must match a name
        // in USL_SupportedFeatures exactly.
        if (p.user_set_feature[0] != '\0') {
            bool found = false;
            for (const USL_Feature &f : USL_SupportedFeatures) found = found || std::strcmp(f.name, p.user_set_feature) == 0;
            if (!found) say(p.name, std::string("user set feature ") + p.user_set_feature + " is not in the user set map");
        }
    }
    // The reverse direction: the loop above starts from described names, so a name found only in
    // the tables would go unnoticed there.
    for (const CatalogueEntry &e : tables)
        if (zy::findParam(e.name) == nullptr) say(e.name, "in the library's tables, but not described");
    return out;
}
