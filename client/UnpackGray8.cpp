/*
 * Takes the top 8 bits of a run of pixels: after a length check, whole-byte widths are copied in a
 * plain loop, while 12 bits goes through an odd first pixel, blocks of eight, pairs and a last
 * single pixel.
 */
#include "zyclient/Unpack.h"

#include <cstring>

namespace zy {

bool unpackTop8(const uint8_t *in, size_t in_bytes, uint32_t bits, size_t first, uint8_t *out, size_t count) noexcept {
    const size_t end = first + count;
    const size_t need = packedBytes(end, bits);
    // A need of 0 for a range that ends past 0 marks an unsupported width, so it is refused before
    // anything is written.
    if ((need == 0 && end != 0) || need > in_bytes) return false;
    switch (bits) {
    case 8:
        for (size_t i = 0; i < count; ++i) out[i] = in[first + i];
        return true;
    case 16:
        // Samples are little-endian, so the high byte comes second: pixel 3 is in[7].
        for (size_t i = 0; i < count; ++i) out[i] = in[2 * (first + i) + 1];
        return true;
    default: break;
    }
    // 12 bits, two pixels in three bytes: p0's top 8 bits are b0 >> 4 | b1 << 4, p1's are b2.
    size_t i = first;
    // An odd first pixel is the second of its pair: pixel 3 is byte 5, and the rest starts at byte
    // 6.
    if (i & 1u) {
        *out++ = in[i / 2 * 3 + 2];
        ++i;
    }
    const uint8_t *p = in + i / 2 * 3;
    // Eight pixels from twelve bytes, read as two words (the second's two spare bytes must exist).
    for (; i + 8 <= end && static_cast<size_t>(p - in) + 14 <= in_bytes; i += 8, p += 12, out += 8) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 6, 8);
        // With the first byte lowest in the word, shifts 4 and 28 straddle two bytes for even
        // pixels; 16 and 40 pick whole bytes for odd ones.
        const uint32_t lo = static_cast<uint32_t>((a >> 4) & 0xFF) | static_cast<uint32_t>((a >> 16) & 0xFF) << 8 |
                            static_cast<uint32_t>((a >> 28) & 0xFF) << 16 |
                            static_cast<uint32_t>((a >> 40) & 0xFF) << 24;
        const uint32_t hi = static_cast<uint32_t>((b >> 4) & 0xFF) | static_cast<uint32_t>((b >> 16) & 0xFF) << 8 |
                            static_cast<uint32_t>((b >> 28) & 0xFF) << 16 |
                            static_cast<uint32_t>((b >> 40) & 0xFF) << 24;
        std::memcpy(out, &lo, 4);
        std::memcpy(out + 4, &hi, 4);
    }
    for (; i + 1 < end; i += 2, p += 3, out += 2) {
        out[0] = static_cast<uint8_t>(p[0] >> 4 | p[1] << 4);
        out[1] = p[2];
    }
    // A leftover even pixel needs two bytes of its triple, so p[2] is not read.
    if (i < end) *out = static_cast<uint8_t>(p[0] >> 4 | p[1] << 4);
    return true;
}

}  // namespace zy
