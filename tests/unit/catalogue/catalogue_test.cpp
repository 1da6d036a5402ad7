// The catalogue generated from the parameter description against the library's own tables:
// complete, described, up to date.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CatalogueBuild.h"
#include "zyApi/zyApiParam.h"
#include "zyclient/Catalogue.h"

namespace {

// Checks the parameter catalogue against the library's get and set tables. The names gathered from
// both tables are the reference: the first two tests hold the compiled-in catalogue and the JSON
// file against them in full. The last test takes sample parameters and compares their type, access
// and suffixes in both the freshly built entries and the compiled-in ones, so a stale build of
// either shows as a difference.
std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (auto read : {zyApiParamGetTable, zyApiParamSetTable}) {
        // Called with null and 0 the reader gives the row count, which sizes the vector for the
        // second call that fills it.
        std::vector<ZyParamInfo> t(read(nullptr, 0));
        read(t.data(), t.size());
        // A parameter that is both readable and writable sits in both tables; the set keeps its
        // name once, so the size can be compared with the catalogue's count.
        for (const ZyParamInfo &e : t) names.insert(e.name);
    }
    return names;
}

const CatalogueEntry *find(const std::vector<CatalogueEntry> &c, const std::string &name) {
    for (const CatalogueEntry &e : c)
        if (e.name == name) return &e;
    return nullptr;
}

TEST(Catalogue, EveryTableNameIsDescribedAndEveryDescriptionNamesOne) {
    std::set<std::string> names = tableNames();
    EXPECT_GE(names.size(), 74u);
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    EXPECT_EQ(count, names.size());
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(names.count(all[i].name), 1u) << "\"" << all[i].name << "\" is in no table";
        EXPECT_NE(all[i].description[0], '\0') << all[i].name;
    }
    for (const std::string &m : catalogueMismatches()) ADD_FAILURE() << m;
}

TEST(Catalogue, TheInstalledFileIsTheGeneratedOne) {
    // Binary mode keeps line endings as they are on disk, so the comparison is byte for byte on
    // Windows too.
    std::ifstream f(ZY_CATALOGUE_JSON, std::ios::binary);
    ASSERT_TRUE(f) << ZY_CATALOGUE_JSON;
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), zy::catalogueJson());
    // The closing quote in the searched text stops a name from matching as the mere beginning of a
    // longer one.
    for (const std::string &n : tableNames())
        EXPECT_NE(text.str().find("{\"name\": \"" + n + "\""), std::string::npos) << n;
}

TEST(Catalogue, TypesAccessAndSuffixesFollowTheTables) {
    std::vector<CatalogueEntry> c = buildCatalogue({});
    struct Case {
        const char *name, *type;
        // Being write-only does not make a parameter a command: nvmem_file_write_name is
        // write-only with command false, user_set_load is write-only with command true.
        bool readable, writable, command, hex;
        std::vector<std::string> suffixes;
    } cases[] = {
        {"exposure", "int", true, true, false, false, {":value", ":direct_update"}},
        {"gain", "int", true, true, false, false, {":value", ":direct_update"}},
        {"width", "int", true, true, false, false, {":value"}},
        {"freq", "float", true, true, false, false, {":value"}},
        {"device_serial_number", "int", true, true, false, true, {":value"}},
        {"device_id", "int64", true, false, false, true, {}},
        {"device_timestamp", "int64", true, false, false, false, {}},
        {"device_model_name", "string", true, false, false, false, {}},
        {"device_reset", "none", false, false, false, false, {}},
        {"nvmem_file_write_name", "string", false, true, false, false, {":value"}},
        {"user_set_load", "int", false, true, true, false, {":value"}},
        {"lc_fstop_close", "int", false, true, true, false, {":value"}},
        {"lc_focal_length_min ", "int", true, false, false, false, {}},
        {"acquisition_frame_lost", "float", true, false, false, false, {}},
    };
    for (const Case &k : cases) {
        // Names match exactly, including the space that ends "lc_focal_length_min ".
        const CatalogueEntry *e = find(c, k.name);
        ASSERT_NE(e, nullptr) << k.name;
        EXPECT_EQ(e->type, k.type) << k.name;
        EXPECT_EQ(e->readable, k.readable) << k.name;
        EXPECT_EQ(e->writable, k.writable) << k.name;
        EXPECT_EQ(e->command, k.command) << k.name;
        EXPECT_EQ(e->hex, k.hex) << k.name;
        EXPECT_EQ(e->suffixes, k.suffixes) << k.name;
        const zy::ParamInfo *p = zy::findParam(k.name);
        ASSERT_NE(p, nullptr) << k.name;
        // An entry without a type, such as device_reset, is compared as "none" and its type field
        // is not read.
        EXPECT_EQ(p->has_type ? zy::typeName(p->type) : "none", std::string(k.type)) << k.name;
        EXPECT_EQ(p->readable, k.readable) << k.name;
        EXPECT_EQ(p->writable, k.writable) << k.name;
    }
}

}  // namespace
