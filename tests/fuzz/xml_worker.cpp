// The XML engine maps the records of a section back into fixed-size structures: every
// item type, a string field shorter than the texts, and guard bytes after the last record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Libs/XML/parse/browser/XMLWorker.h"

namespace {

struct Record {
    int32_t i;
    uint32_t h;
    float f;
    double d;
    char s[8];
};

const XMLStructureItem kItems[] = {
    {"i", XML_ITEM_INT, offsetof(Record, i), 0},
    {"h", XML_ITEM_HEX, offsetof(Record, h), 0},
    {"f", XML_ITEM_FLOAT, offsetof(Record, f), 0},
    {"d", XML_ITEM_DOUBLE, offsetof(Record, d), 0},
    {"s", XML_ITEM_STRING, offsetof(Record, s), sizeof(Record::s)},
    {nullptr, XML_ITEM_END, 0, 0},
};

constexpr uint32_t kMaxRecords = 4;
constexpr uint8_t kGuard = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The engine reads its text from a buffer it is handed; give it exactly the input.
    char *text = static_cast<char *>(std::malloc(size ? size : 1));
    if (text == nullptr) std::abort();
    if (size) std::memcpy(text, data, size);
    struct Area {
        Record records[kMaxRecords];
        uint8_t guard[32];
    } area;
    std::memset(&area, 0, sizeof area.records);
    std::memset(area.guard, kGuard, sizeof area.guard);
    uint32_t count = 0;
    try {
        XMLWorker worker;
        worker.memory = 1;
        worker.buffer = text;
        worker.buffer_size = static_cast<uint32_t>(size);
        worker.ParseOpenFile();
        worker.SetItemStructure("record", kItems, sizeof(Record));
        count = worker.ParseStructureItems("records", area.records, kMaxRecords);
    } catch (const std::exception &) {
    }
    std::free(text);
    if (count > kMaxRecords) std::abort();
    for (uint8_t g : area.guard)
        if (g != kGuard) std::abort();
    for (uint32_t r = 0; r < count; ++r)
        if (std::memchr(area.records[r].s, '\0', sizeof area.records[r].s) == nullptr) std::abort();
    return 0;
}
