// Name splitting and value parsing of the set path.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zyApi.h"
#include "zyApi/zyApiParam.h"
#include "zyApi/zyApiParamEncode.h"

bool SplitParamName(const char *name, char *suffix, char *base_name) {
    std::memset(suffix, 0, kParamTextSize);
    std::memset(base_name, 0, kParamTextSize);
    const char *colon = std::strchr(name, ':');
    size_t base_length = colon ? static_cast<size_t>(colon - name) : std::strlen(name);
    const char *rest = colon ? colon : ":value";
    if (base_length >= kParamTextSize || std::strlen(rest) >= kParamTextSize) return false;
    std::memcpy(base_name, name, base_length);
    std::memcpy(suffix, rest, std::strlen(rest));
    return true;
}

namespace {

// The caller's text: the bytes up to the first zero, at most size of them.
void copyText(const void *val, uint32_t size, char *out, size_t out_size) {
    size_t n = 0;
    const char *p = static_cast<const char *>(val);
    while (n < size && n + 1 < out_size && p[n] != '\0') {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
}

// Truncation toward zero; false for NaN and values no 32-bit field holds (signed or unsigned).
bool truncateTo32(float f, uint32_t *out) {
    if (std::isnan(f) || f <= -2147483649.0f || f >= 4294967296.0f) return false;
    double t = std::trunc(static_cast<double>(f));
    *out = t < 0 ? static_cast<uint32_t>(static_cast<int32_t>(t)) : static_cast<uint32_t>(t);
    return true;
}

}  // namespace

uint32_t ParseParamInt(const void *val, uint32_t size, uint32_t type, uint32_t *out) {
    switch (type) {
    case ParamTypeInt:
        if (size != 4) return ZY_STATUS_BAD_SIZE;
        std::memcpy(out, val, 4);
        return ZY_STATUS_OK;
    case ParamTypeFloat: {
        if (size != 4) return ZY_STATUS_BAD_SIZE;
        float f;
        std::memcpy(&f, val, 4);
        // Refused rather than cut to another value, as a text number is.
        if (!truncateTo32(f, out)) return ZY_STATUS_BAD_VALUE;
        return ZY_STATUS_OK;
    }
    case ParamTypeString: {
        if (size == 0) return ZY_STATUS_BAD_SIZE;
        char text[kParamTextSize];
        copyText(val, size, text, sizeof text);
        char *end = nullptr;
        errno = 0;
        long long v = std::strtoll(text, &end, 10);  // "%d" rules
        if (end == text) return ZY_STATUS_BAD_VALUE;
        // A number no 32-bit field holds is refused rather than cut to some other value;
        // both signed and unsigned 32-bit texts are accepted.
        if (errno == ERANGE || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return ZY_STATUS_BAD_VALUE;
        *out = static_cast<uint32_t>(static_cast<unsigned long long>(v));
        return ZY_STATUS_OK;
    }
    default: return ZY_STATUS_BAD_TYPE;
    }
}

uint32_t ParseParamFloat(const void *val, uint32_t size, uint32_t type, float *out) {
    switch (type) {
    case ParamTypeFloat:
        if (size != 4) return ZY_STATUS_BAD_SIZE;
        std::memcpy(out, val, 4);
        return ZY_STATUS_OK;
    case ParamTypeInt: {
        if (size != 4) return ZY_STATUS_BAD_SIZE;
        uint32_t v;
        std::memcpy(&v, val, 4);
        *out = static_cast<float>(v);
        return ZY_STATUS_OK;
    }
    case ParamTypeString: {
        if (size == 0) return ZY_STATUS_BAD_SIZE;
        char text[kParamTextSize];
        copyText(val, size, text, sizeof text);
        char *end = nullptr;
        float f = std::strtof(text, &end);
        if (end == text) return ZY_STATUS_BAD_VALUE;
        *out = f;
        return ZY_STATUS_OK;
    }
    default: return ZY_STATUS_BAD_TYPE;
    }
}
