// Parameter names and values as the set path takes them apart. Input: one byte of value
// type, one byte of value size, then the bytes used both as the name and as the value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyApi.h"
#include "zyApi/zyApiParam.h"
#include "zyApi/zyApiParamEncode.h"

namespace {

void checkSplit(const std::string &name) {
    char suffix[kParamTextSize];
    char base[kParamTextSize];
    if (!SplitParamName(name.c_str(), suffix, base)) return;
    if (std::memchr(suffix, '\0', sizeof suffix) == nullptr || std::memchr(base, '\0', sizeof base) == nullptr)
        std::abort();
    std::string joined = std::string(base) + suffix;
    // No colon: the whole name is the base and the suffix is the default one.
    std::string expected = name.find(':') == std::string::npos ? name + ":value" : name;
    if (joined != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint32_t type = data[0] % 5;  // the four value types and one unknown
    size_t rest = size - 2;
    uint32_t value_size = data[1] <= rest ? data[1] : static_cast<uint32_t>(rest);
    const uint8_t *bytes = data + 2;

    std::string name(reinterpret_cast<const char *>(bytes), rest);
    checkSplit(name.substr(0, name.find('\0')));

    // The value in a buffer of exactly its size: a read past it is caught.
    uint8_t *value = static_cast<uint8_t *>(std::malloc(value_size ? value_size : 1));
    if (value == nullptr) std::abort();
    if (value_size) std::memcpy(value, bytes, value_size);
    uint32_t i = 0;
    uint32_t st = ParseParamInt(value, value_size, type, &i);
    if (st != ZY_STATUS_OK && st != ZY_STATUS_BAD_SIZE && st != ZY_STATUS_BAD_VALUE && st != ZY_STATUS_BAD_TYPE)
        std::abort();
    float f = 0.0f;
    st = ParseParamFloat(value, value_size, type, &f);
    if (st != ZY_STATUS_OK && st != ZY_STATUS_BAD_SIZE && st != ZY_STATUS_BAD_VALUE && st != ZY_STATUS_BAD_TYPE)
        std::abort();
    std::free(value);
    return 0;
}
