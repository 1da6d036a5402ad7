// The parameter catalogue against the library's own tables: complete, described, up to date.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CatalogueBuild.h"
#include "Portable.h"
#include "zyApi/zyApiParam.h"

namespace {

std::map<std::string, std::string> descriptions() {
    std::map<std::string, std::string> d;
    std::string error;
    EXPECT_TRUE(readDescriptions(ZY_CATALOGUE_DESCRIPTIONS, &d, &error)) << error;
    return d;
}

// Names from the get and set tables together. A set is used because a parameter that can be read
// and written stands in both and must count once.
std::set<std::string> tableNames() {
    std::set<std::string> names;
    for (auto read : {zyApiParamGetTable, zyApiParamSetTable}) {
        // The first call has no buffer and only returns the number of entries, which sizes the
        // vector for the second.
        std::vector<ZyParamInfo> t(read(nullptr, 0));
        read(t.data(), t.size());
        for (const ZyParamInfo &e : t) names.insert(e.name);
    }
    return names;
}

// The pointer goes into the caller's vector and holds only while that vector is unchanged. An
// unknown name gives null.
const CatalogueEntry *find(const std::vector<CatalogueEntry> &c, const std::string &name) {
    for (const CatalogueEntry &e : c)
        if (e.name == name) return &e;
    return nullptr;
}

TEST(Catalogue, EveryTableNameIsDescribedAndEveryDescriptionNamesOne) {
    std::map<std::string, std::string> d = descriptions();
    std::set<std::string> names = tableNames();
    // A floor on the count, so that empty tables cannot pass the loops below without a check being
    // made.
    EXPECT_GE(names.size(), 74u);
    for (const std::string &n : names) {
        auto it = d.find(n);
        EXPECT_TRUE(it != d.end() && !it->second.empty())
            << "\"" << n << "\" is in a parameter table but not in " << ZY_CATALOGUE_DESCRIPTIONS;
    }
    // The other direction: a description left behind after its parameter was removed or renamed
    // fails here.
    for (const auto &kv : d) EXPECT_EQ(names.count(kv.first), 1u) << "\"" << kv.first << "\" is in no table";
    // One entry for each name, so a parameter found in both tables must have been merged.
    EXPECT_EQ(buildCatalogue(d).size(), names.size());
}

TEST(Catalogue, TheInstalledFileIsTheTablesOfThisBuild) {
    // Opened as binary so that no line ending is translated before the comparison of every byte.
    std::ifstream f(ZY_CATALOGUE_JSON, std::ios::binary);
    ASSERT_TRUE(f) << ZY_CATALOGUE_JSON;
    std::stringstream text;
    text << f.rdbuf();
    // The file must equal a freshly built catalogue exactly, so a change to a table or a
    // description needs the file to be generated again.
    EXPECT_EQ(text.str(), catalogueJson(buildCatalogue(descriptions())));
    // The search text includes the spacing and the opening brace, so it finds an entry's start and
    // not a mention in some description.
    for (const std::string &n : tableNames())
        EXPECT_NE(text.str().find("{\"name\": \"" + n + "\""), std::string::npos) << n;
}

TEST(Catalogue, TypesAccessAndSuffixesFollowTheTables) {
    std::vector<CatalogueEntry> c = buildCatalogue(descriptions());
    // In these rows the writable parameters have the ":value" suffix and the others have none;
    // exposure and gain also take ":direct_update". The command rows can be written but not read.
    // The space at the end of "lc_focal_length_min " belongs to the name, and the lookup compares
    // names exactly.
    struct Case {
        const char *name, *type;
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
        const CatalogueEntry *e = find(c, k.name);
        // Stops the test on a missing name, since the checks below go through the pointer.
        ASSERT_NE(e, nullptr) << k.name;
        EXPECT_EQ(e->type, k.type) << k.name;
        EXPECT_EQ(e->readable, k.readable) << k.name;
        EXPECT_EQ(e->writable, k.writable) << k.name;
        EXPECT_EQ(e->command, k.command) << k.name;
        EXPECT_EQ(e->hex, k.hex) << k.name;
        EXPECT_EQ(e->suffixes, k.suffixes) << k.name;
    }
}

TEST(Catalogue, DescriptionFileErrorsNameTheLine) {
    // The process id keeps test runs at the same time from writing the same file.
    std::string path = ::testing::TempDir() + "bad_descriptions_" + std::to_string(port::processId()) + ".txt";
    // The unnamed stream closes at the end of this statement, so the text is on disk before it is
    // read. The third line has a name but no description, and the comment line counts towards its
    // number.
    std::ofstream(path) << "# comment\n\"width\" image width\n\"height\"\n";
    std::map<std::string, std::string> d;
    std::string error;
    EXPECT_FALSE(readDescriptions(path, &d, &error));
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
    std::ofstream(path) << "\"width\" a\n\"width\" b\n";
    // Cleared so that "described twice" can only come from the two lines of this file, not from a
    // width kept from the first read.
    d.clear();
    EXPECT_FALSE(readDescriptions(path, &d, &error));
    EXPECT_NE(error.find("described twice"), std::string::npos) << error;
}

}  // namespace
