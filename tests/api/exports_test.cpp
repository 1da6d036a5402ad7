// The library exports exactly the zy functions built so far, nothing of C++.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "Portable.h"

// Compares the names nm finds in the built library with a fixed list, and calls two functions with
// C linkage to show that the public headers also compile as C. Names must match in both
// directions, so a forgotten export and an unintended one fail alike.
extern "C" int zy_test_header_c_count(void);
extern "C" uint32_t zy_test_header_c_status_ok(void);

namespace {

// These are 30 names, the same number the C side must report in HeadersCompileAsC, so adding or
// removing an export means changing both.
const std::set<std::string> kExported = {
    "zyGetNumberDevices", "zyGetDeviceInfo",   "zyGetDeviceInfoInt", "zyGetDeviceInfoString",
    "zyOpenDevice",       "zyCloseDevice",     "zyGetParam",         "zyGetParamInt",
    "zyGetParamFloat",    "zyGetParamInt64",   "zyGetParamString",   "zySetParam",
    "zySetParamInt",      "zySetParamFloat",   "zySetParamString",   "zyGetImageMetaData",
    "zyStartAcquisition", "zyStopAcquisition", "zyAnnounceBuffer",   "zyAllocAndAnnounceBuffer",
    "zyQueueBuffer",      "zyRevokeBuffer",    "zyFlushQueue",       "zyRegisterEvent",
    "zyUnRegisterEvent",  "zyEventGetData",    "zyEventGetInfo",     "zyEventGetDataInfo",
    "zyEventFlush",       "zyEventKill",
};

// Returns an empty set when nm cannot be run or fails, so the caller must check for that before
// comparing.
std::set<std::string> dynamicSymbols(const char *library) {
    std::set<std::string> names;
    std::string out;
    if (port::runCommand("nm -D --defined-only " + port::shellQuote(library), &out) != 0) return names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        char addr[64], kind[8], name[400];
        // A defined symbol prints as address, kind and name; lines without all three are skipped.
        // Each width is one below its array's size, which leaves room for the terminating zero.
        if (std::sscanf(line.c_str(), "%63s %7s %399s", addr, kind, name) == 3) names.insert(name);
    }
    return names;
}

TEST(Exports, ExactlyTheBuiltFunctions) {
#if defined(_WIN32)
    GTEST_SKIP() << "ELF dynamic symbols; the DLL's export table has a test of its own";
#endif
    std::set<std::string> names = dynamicSymbols(ZYAPI_LIBRARY_FILE);
    ASSERT_FALSE(names.empty()) << "nm found nothing in " << ZYAPI_LIBRARY_FILE;
    EXPECT_EQ(names, kExported);
}

TEST(Exports, HeadersCompileAsC) {
    EXPECT_EQ(zy_test_header_c_count(), 30);
    EXPECT_EQ(zy_test_header_c_status_ok(), 4u);
}

}  // namespace
