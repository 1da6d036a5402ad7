/*
 * Widens 8, 12 and 16 bit samples to 16 bits, after checking that the input is long enough for the
 * pixel count. The 12 bit path does most pixels in groups of four and finishes in pairs.
 */
#include "zyclient/Unpack.h"

#include <cstring>

namespace zy {

size_t packedBytes(size_t pixels, uint32_t bits) noexcept {
    switch (bits) {
    case 8: return pixels;
    // Rounds up for an odd count: 5 pixels take (15 + 1) / 2 = 8 bytes.
    case 12: return (pixels * 3 + 1) / 2;
    case 16: return pixels * 2;
    default: return 0;
    }
}

void unpack12(const uint8_t *__restrict in, uint16_t *__restrict out, size_t pixels) noexcept {
    // Four pixels from one 8-byte little-endian load of six bytes; the last groups, whose load would
    // read past the input, go pair by pair.
    size_t quads = pixels >= 8 ? (pixels - 4) / 4 : 0;
    for (size_t q = 0; q < quads; ++q) {
        uint64_t v;
        std::memcpy(&v, in + 6 * q, sizeof v);
        uint16_t *o = out + 4 * q;
        o[0] = static_cast<uint16_t>(v & 0xFFFu);
        o[1] = static_cast<uint16_t>((v >> 12) & 0xFFFu);
        o[2] = static_cast<uint16_t>((v >> 24) & 0xFFFu);
        o[3] = static_cast<uint16_t>((v >> 36) & 0xFFFu);
    }
    size_t pairs = pixels / 2;
    // Continues where the groups stopped: 8 pixels make one group, so pairs 2 and 3 remain.
    for (size_t i = 2 * quads; i < pairs; ++i) {
        uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        out[2 * i] = static_cast<uint16_t>(b0 | ((b1 & 0x0Fu) << 8));
        out[2 * i + 1] = static_cast<uint16_t>((b1 >> 4) | (b2 << 4));
    }
    // An odd last pixel has only two bytes, so the three-byte pair step would read too far.
    if (pixels % 2 != 0) {
        const uint8_t *g = in + 3 * pairs;
        out[pixels - 1] = static_cast<uint16_t>(g[0] | ((g[1] & 0x0Fu) << 8));
    }
}

bool unpack(const uint8_t *in, size_t in_bytes, uint32_t bits, uint16_t *out, size_t pixels) noexcept {
    size_t need = packedBytes(pixels, bits);
    // Zero bytes for a nonzero pixel count means an unsupported width.
    if ((need == 0 && pixels != 0) || need > in_bytes) return false;
    if (bits == 12) {
        unpack12(in, out, pixels);
    } else if (bits == 8) {
        for (size_t i = 0; i < pixels; ++i) out[i] = in[i];
    } else {
        for (size_t i = 0; i < pixels; ++i) out[i] = static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    }
    return true;
}

}  // namespace zy
