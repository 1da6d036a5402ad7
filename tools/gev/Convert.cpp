/*
 * Copies a frame unchanged when the stream format matches its sample width, and otherwise widens
 * the samples to 16 bits in a caller-owned scratch buffer and narrows or repacks them from there.
 */
#include "Convert.h"

#include <cstring>

#include "Gev.h"
#include "zyclient/Unpack.h"

namespace gev {

namespace {

uint32_t nativeFormat(uint32_t bits) { return bits == 8 ? kMono8 : bits == 12 ? kMono12p : kMono16; }

// Two pixels share three bytes, low bits first: 0xABC and 0x123 become BC 3A 12. An odd last pixel
// takes two bytes, the upper four bits zero.
void pack12(const uint16_t *in, size_t pixels, uint8_t *out) {
    size_t pairs = pixels / 2;
    for (size_t i = 0; i < pairs; ++i) {
        uint32_t a = in[2 * i] & 0xFFFu, b = in[2 * i + 1] & 0xFFFu;
        out[3 * i] = static_cast<uint8_t>(a);
        out[3 * i + 1] = static_cast<uint8_t>((a >> 8) | (b << 4));
        out[3 * i + 2] = static_cast<uint8_t>(b >> 4);
    }
    if (pixels % 2) {
        uint32_t a = in[pixels - 1] & 0xFFFu;
        out[3 * pairs] = static_cast<uint8_t>(a);
        out[3 * pairs + 1] = static_cast<uint8_t>(a >> 8);
    }
}

}  // namespace

bool convertImage(const uint8_t *in, size_t in_bytes, uint32_t bits, size_t pixels, uint32_t format, uint8_t *out,
                  std::vector<uint16_t> &scratch) {
    size_t need = zy::packedBytes(pixels, bits);
    if (need == 0 || in_bytes < need) return false;
    if (format == nativeFormat(bits)) {
        std::memcpy(out, in, need);
        return true;
    }
    if (format == kMono16 && bits == 12) {
        // Straight into the output where it is aligned: stream pixels are little-endian, as this host's.
        if (reinterpret_cast<uintptr_t>(out) % alignof(uint16_t) == 0) {
            zy::unpack12(in, reinterpret_cast<uint16_t *>(out), pixels);
            return true;
        }
    }
    scratch.resize(pixels);
    uint16_t *samples = scratch.data();
    if (!zy::unpack(in, in_bytes, bits, samples, pixels)) return false;
    if (format == kMono16) {
        std::memcpy(out, samples, pixels * 2);
    } else if (format == kMono8) {
        // Drops 4 bits of a 12-bit sample, 0xABC to 0xAB, and 8 of a 16-bit one; 8-bit input was
        // already copied above.
        unsigned shift = bits - 8;
        for (size_t i = 0; i < pixels; ++i) out[i] = static_cast<uint8_t>(samples[i] >> shift);
    } else {
        // Samples are scaled to 12 bits before packing: 0xFF becomes 0xFF0, and 0xABCD becomes
        // 0xABC.
        if (bits == 8)
            for (size_t i = 0; i < pixels; ++i) samples[i] = static_cast<uint16_t>(samples[i] << 4);
        else if (bits == 16)
            for (size_t i = 0; i < pixels; ++i) samples[i] = static_cast<uint16_t>(samples[i] >> 4);
        pack12(samples, pixels, out);
    }
    return true;
}

}  // namespace gev
