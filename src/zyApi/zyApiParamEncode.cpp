#include "zyApi/zyApiParamEncode.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zyApi.h"

namespace {

// A number as text: zero the caller's bytes, then copy without terminator if it fits.
uint32_t deliverNumberText(void *val, uint32_t *size, const char *text) {
    std::memset(val, 0, *size);
    size_t length = std::strlen(text);
    if (length > *size) return ZY_STATUS_BAD_SIZE;
    std::memcpy(val, text, length);
    *size = static_cast<uint32_t>(length);
    return ZY_STATUS_OK;
}

// A number goes only into a buffer that holds it: the caller's size is the capacity of val.
bool holds(const uint32_t *size, uint32_t bytes) { return *size >= bytes; }

uint32_t encode32(void *val, uint32_t *size, uint32_t *type, uint32_t value, const char *text_format) {
    if (val == nullptr) {
        *size = 4;
        *type = ParamTypeInt;
        return ZY_STATUS_OK;
    }
    switch (*type) {
    case ParamTypeInt:
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        std::memcpy(val, &value, 4);
        *size = 4;
        return ZY_STATUS_OK;
    case ParamTypeFloat: {
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        float f = static_cast<float>(value);
        std::memcpy(val, &f, 4);
        *size = 4;
        return ZY_STATUS_OK;
    }
    case ParamTypeString: {
        char text[16];
        if (text_format[1] == 'd')
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
        else
            std::snprintf(text, sizeof text, "%08X", value);
        return deliverNumberText(val, size, text);
    }
    default:
        return ZY_STATUS_BAD_TYPE;
    }
}

uint32_t encode64(void *val, uint32_t *size, uint32_t *type, int64_t value, bool hex) {
    if (val == nullptr) {
        *size = 4;
        *type = ParamTypeInt;
        return ZY_STATUS_OK;
    }
    switch (*type) {
    case ParamTypeInt: {
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(value));
        std::memcpy(val, &low, 4);
        *size = 4;
        return ZY_STATUS_OK;
    }
    case ParamTypeInt64:
        if (!holds(size, 8)) return ZY_STATUS_BAD_SIZE;
        std::memcpy(val, &value, 8);
        *size = 8;
        return ZY_STATUS_OK;
    case ParamTypeFloat: {
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        float f = static_cast<float>(value);
        std::memcpy(val, &f, 4);
        *size = 4;
        return ZY_STATUS_OK;
    }
    case ParamTypeString: {
        char text[24];
        if (hex)
            std::snprintf(text, sizeof text, "%" PRIx64, static_cast<uint64_t>(value));
        else
            std::snprintf(text, sizeof text, "%" PRId64, value);
        return deliverNumberText(val, size, text);
    }
    default:
        return ZY_STATUS_BAD_TYPE;
    }
}

// Truncation toward zero through 64 bits; values no 64-bit integer holds saturate (NaN gives 0).
int64_t truncateToInt64(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18f) return INT64_MAX;
    if (v <= -9.2233720368547758e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

}  // namespace

uint32_t ReturnParamInt(void *val, uint32_t *size, uint32_t *type, uint32_t value) {
    return encode32(val, size, type, value, "%d");
}

uint32_t ReturnParamIntHex(void *val, uint32_t *size, uint32_t *type, uint32_t value) {
    return encode32(val, size, type, value, "%08X");
}

uint32_t ReturnParamInt64(void *val, uint32_t *size, uint32_t *type, int64_t value) {
    return encode64(val, size, type, value, false);
}

uint32_t ReturnParamInt64Hex(void *val, uint32_t *size, uint32_t *type, int64_t value) {
    return encode64(val, size, type, value, true);
}

uint32_t ReturnParamFloat(void *val, uint32_t *size, uint32_t *type, float value) {
    if (val == nullptr) {
        *size = 4;
        *type = ParamTypeFloat;
        return ZY_STATUS_OK;
    }
    switch (*type) {
    case ParamTypeFloat:
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        std::memcpy(val, &value, 4);
        *size = 4;
        return ZY_STATUS_OK;
    case ParamTypeInt: {
        if (!holds(size, 4)) return ZY_STATUS_BAD_SIZE;
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(truncateToInt64(value)));
        std::memcpy(val, &low, 4);
        *size = 4;
        return ZY_STATUS_OK;
    }
    case ParamTypeString: {
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        return deliverNumberText(val, size, text);
    }
    default:
        return ZY_STATUS_BAD_TYPE;
    }
}

uint32_t ReturnParamString(void *val, uint32_t *size, uint32_t *type, const char *value) {
    if (val == nullptr) {
        *size = kParamTextSize;
        *type = ParamTypeString;
        return ZY_STATUS_OK;
    }
    if (*type != ParamTypeString) return ZY_STATUS_BAD_TYPE;
    std::memset(val, 0, *size);
    size_t length = std::strlen(value);
    uint32_t capacity = *size;
    *size = static_cast<uint32_t>(length);
    if (length > capacity) return ZY_STATUS_BAD_SIZE;
    std::memcpy(val, value, length);
    return ZY_STATUS_OK;
}
