/*
 * Delivers one value in the type the caller asks for, or reports type and size when val is null.
 * The integer functions go through encode32 or encode64; fixed-size results end in store and
 * number text in deliverNumberText. On entry *size is the capacity of val, and on success it is
 * the number of bytes delivered, so a caller that reuses the variable must set it again before the
 * next call. size and type are used unchecked and must not be null.
 */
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
    // No room is asked for a terminator: "1234" fits a capacity of 4 and arrives without a zero,
    // while a larger buffer has one from the memset. On a refusal *size keeps the capacity.
    if (length > *size) return ZY_STATUS_BAD_SIZE;
    std::memcpy(val, text, length);
    *size = static_cast<uint32_t>(length);
    return ZY_STATUS_OK;
}

// A number goes only into a buffer that holds it: the caller's size is the capacity of val.
template <typename T>
uint32_t store(void *val, uint32_t *size, T value) {
    if (*size < sizeof value) return ZY_STATUS_BAD_SIZE;
    // memcpy lets val have any alignment.
    std::memcpy(val, &value, sizeof value);
    *size = sizeof value;
    return ZY_STATUS_OK;
}

// The answer to a type query (val null).
uint32_t query(uint32_t *size, uint32_t *type, uint32_t bytes, uint32_t code) {
    *size = bytes;
    *type = code;
    return ZY_STATUS_OK;
}

uint32_t encode32(void *val, uint32_t *size, uint32_t *type, uint32_t value, bool hex) {
    if (val == nullptr) return query(size, type, 4, ParamTypeInt);
    switch (*type) {
    case ParamTypeInt: return store(val, size, value);
    case ParamTypeFloat: return store(val, size, static_cast<float>(value));
    case ParamTypeString: {
        char text[16];
        // Hex text is padded to eight digits, so 0x1A2B gives "00001A2B". Decimal text is signed:
        // 0xFFFFFFFF gives "-1".
        if (hex)
            std::snprintf(text, sizeof text, "%08X", value);
        else
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
        return deliverNumberText(val, size, text);
    }
    default: return ZY_STATUS_BAD_TYPE;
    }
}

uint32_t encode64(void *val, uint32_t *size, uint32_t *type, int64_t value, bool hex) {
    // The query reports the 32-bit integer type also for 64-bit values.
    if (val == nullptr) return query(size, type, 4, ParamTypeInt);
    switch (*type) {
    // Keeps the low 32 bits: 0x100000005 arrives as 5. A caller that needs the whole value has to
    // ask for ParamTypeInt64.
    case ParamTypeInt: return store(val, size, static_cast<uint32_t>(static_cast<uint64_t>(value)));
    case ParamTypeInt64: return store(val, size, value);
    case ParamTypeFloat: return store(val, size, static_cast<float>(value));
    case ParamTypeString: {
        char text[24];
        if (hex)
            std::snprintf(text, sizeof text, "%" PRIx64, static_cast<uint64_t>(value));
        else
            std::snprintf(text, sizeof text, "%" PRId64, value);
        return deliverNumberText(val, size, text);
    }
    default: return ZY_STATUS_BAD_TYPE;
    }
}

// Truncation toward zero through 64 bits; values no 64-bit integer holds saturate (NaN gives 0).
int64_t truncateToInt64(float v) {
    if (std::isnan(v)) return 0;
    // The limit is exactly 2^63 as a float. Both range tests must precede the cast, which is
    // undefined for values outside the range.
    if (v >= 9.2233720368547758e18f) return INT64_MAX;
    if (v <= -9.2233720368547758e18f) return INT64_MIN;
    return static_cast<int64_t>(v);
}

}  // namespace

uint32_t ReturnParamInt(void *val, uint32_t *size, uint32_t *type, uint32_t value) {
    return encode32(val, size, type, value, false);
}

uint32_t ReturnParamIntHex(void *val, uint32_t *size, uint32_t *type, uint32_t value) {
    return encode32(val, size, type, value, true);
}

uint32_t ReturnParamInt64(void *val, uint32_t *size, uint32_t *type, int64_t value) {
    return encode64(val, size, type, value, false);
}

uint32_t ReturnParamInt64Hex(void *val, uint32_t *size, uint32_t *type, int64_t value) {
    return encode64(val, size, type, value, true);
}

uint32_t ReturnParamFloat(void *val, uint32_t *size, uint32_t *type, float value) {
    if (val == nullptr) return query(size, type, 4, ParamTypeFloat);
    switch (*type) {
    case ParamTypeFloat: return store(val, size, value);
    // 3.9 gives 3 and -1.5 gives 0xFFFFFFFF, which is -1 as int32. Going through 64 bits makes 5e9
    // wrap to 705032704.
    case ParamTypeInt: return store(val, size, static_cast<uint32_t>(static_cast<uint64_t>(truncateToInt64(value))));
    case ParamTypeString: {
        // The longest text is that of the largest negative float: a sign, 39 digits, the point and
        // six decimals, 47 characters.
        char text[64];
        std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
        return deliverNumberText(val, size, text);
    }
    default: return ZY_STATUS_BAD_TYPE;
    }
}

// Unlike number text, a refusal here reports the needed length: 12 characters into a capacity of 8
// zero the buffer, set *size to 12 and return the bad-size status.
uint32_t ReturnParamString(void *val, uint32_t *size, uint32_t *type, const char *value) {
    if (val == nullptr) return query(size, type, kParamTextSize, ParamTypeString);
    if (*type != ParamTypeString) return ZY_STATUS_BAD_TYPE;
    std::memset(val, 0, *size);
    size_t length = std::strlen(value);
    uint32_t capacity = *size;
    *size = static_cast<uint32_t>(length);
    if (length > capacity) return ZY_STATUS_BAD_SIZE;
    std::memcpy(val, value, length);
    return ZY_STATUS_OK;
}
