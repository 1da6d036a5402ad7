#include "zyclient/Unpack.h"

namespace zy {

bool unpackTop8(const uint8_t *in, size_t in_bytes, uint32_t bits, size_t first, uint8_t *out, size_t count) noexcept {
    const size_t end = first + count;
    const size_t need = packedBytes(end, bits);
    if ((need == 0 && end != 0) || need > in_bytes) return false;
    switch (bits) {
    case 8:
        for (size_t i = 0; i < count; ++i) out[i] = in[first + i];
        return true;
    case 16:
        for (size_t i = 0; i < count; ++i) out[i] = in[2 * (first + i) + 1];
        return true;
    default: break;
    }
    // 12 bits, two pixels in three bytes: p0's top 8 bits are b0 >> 4 | b1 << 4, p1's are b2.
    size_t i = first;
    if (i & 1u) {
        *out++ = in[i / 2 * 3 + 2];
        ++i;
    }
    const uint8_t *p = in + i / 2 * 3;
    for (; i + 1 < end; i += 2, p += 3, out += 2) {
        out[0] = static_cast<uint8_t>(p[0] >> 4 | p[1] << 4);
        out[1] = p[2];
    }
    if (i < end) *out = static_cast<uint8_t>(p[0] >> 4 | p[1] << 4);
    return true;
}

}  // namespace zy
