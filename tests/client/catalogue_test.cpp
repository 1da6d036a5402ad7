// The catalogue compiled into the client layer: the same as the installed file, and usable by name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zyclient/Catalogue.h"

namespace {

// Compares the compiled-in catalogue with the installed JSON byte for byte, then checks that the
// entry table and the lookup by name agree with it.
TEST(ClientCatalogue, CompiledInAsInstalled) {
    std::ifstream f(ZY_CATALOGUE_JSON, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), zy::catalogueJson());
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    // A lower bound, so added parameters do not break the test.
    ASSERT_GE(count, 74u);
    for (size_t i = 0; i < count; ++i) {
        // The closing quote makes the match cover the full name, so a name that only begins
        // another one does not count.
        EXPECT_NE(text.str().find(std::string("{\"name\": \"") + all[i].name + "\""), std::string::npos);
        EXPECT_NE(all[i].description[0], '\0') << all[i].name;
    }
}

TEST(ClientCatalogue, FindsNamesExactlyAsSpelt) {
    const zy::ParamInfo *e = zy::findParam("exposure");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, zy::ParamType::Int);
    EXPECT_TRUE(e->readable && e->writable);
    EXPECT_STREQ(e->suffixes, ":value :direct_update");
    EXPECT_NE(std::string(e->description).find("microseconds"), std::string::npos);
    // The trailing space belongs to this name: lookup neither trims nor ignores case, so the next
    // two spellings find nothing.
    EXPECT_NE(zy::findParam("lc_focal_length_min "), nullptr);
    EXPECT_EQ(zy::findParam("lc_focal_length_min"), nullptr);
    EXPECT_EQ(zy::findParam("Exposure"), nullptr);
    const zy::ParamInfo *file = zy::findParam("nvmem_file_read_name");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->readable);
    EXPECT_EQ(file->type, zy::ParamType::String);
}

}  // namespace
