// The status table of zyApi.h: one row per ZY_STATUS_ number the header defines, under that name.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "zyApi.h"

// Compares the status text table with the status defines read from the header's own text at run
// time, so a define without a matching row fails. The two functions declared here have C linkage
// and let the tests check the table and the event structure from that side too.
extern "C" const char *zy_test_header_c_status_name(uint32_t status);
extern "C" uint32_t zy_test_header_c_event_data_size(void);

namespace {

std::map<uint32_t, std::string> definedStatuses() {
    std::ifstream in(ZYAPI_HEADER_FILE);
    std::map<uint32_t, std::string> codes;
    // Only decimal values with a u suffix match: "#define ZY_STATUS_X 12u" becomes entry 12 with
    // that name.
    const std::regex define(R"(^#define (ZY_STATUS_\w+) (\d+)u\b)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, define)) codes[static_cast<uint32_t>(std::stoul(m[2]))] = m[1];
    return codes;
}

TEST(StatusText, EveryDefinedStatusHasItsNameAndASentence) {
    const std::map<uint32_t, std::string> codes = definedStatuses();
    // Without this count, an unreadable header would give an empty map and a loop that checks
    // nothing. It must follow the header when a status is added.
    ASSERT_EQ(codes.size(), 39u) << "the header's status defines were not read";
    for (const auto &[code, name] : codes) {
        const ZY_STATUS_TEXT *row = zyStatusText(code);
        EXPECT_EQ(row->code, code) << name;
        EXPECT_EQ(std::string(row->name), name);
        EXPECT_GT(std::string(row->description).size(), 5u) << name;
    }
}

TEST(StatusText, ANumberThatIsNoStatusGetsTheUnknownRow) {
    // Unlisted numbers still get a row, never a null pointer.
    for (uint32_t code : {2u, 14u, 99u, 211u, 305u, 0xFFFFFFFEu}) {
        EXPECT_STREQ(zyStatusText(code)->name, "?") << code;
        EXPECT_STREQ(zyStatusText(code)->description, "unknown status") << code;
    }
}

TEST(StatusText, UsableFromC) {
    EXPECT_STREQ(zy_test_header_c_status_name(ZY_STATUS_BAD_SIZE), "ZY_STATUS_BAD_SIZE");
    EXPECT_STREQ(zy_test_header_c_status_name(7), "?");
}

TEST(EventData, TwoPointersInCAndCxx) {
    EXPECT_EQ(zy_test_header_c_event_data_size(), sizeof(ZY_EVENT_DATA));
    EXPECT_EQ(sizeof(ZY_EVENT_DATA), 2 * sizeof(void *));
}

}  // namespace
