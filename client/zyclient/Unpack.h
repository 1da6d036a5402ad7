// Payload samples to 16 bits: 8 bits, 16 bits little-endian, and 12 bits packed two pixels in three
// bytes, low bits first (p0 = b0 | (b1 & 0x0F) << 8, p1 = b1 >> 4 | b2 << 4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zy {

// Bytes that `pixels` samples of `bits` (8, 12 or 16) take in a payload; 0 for another width.
size_t packedBytes(size_t pixels, uint32_t bits) noexcept;
void unpack12(const uint8_t *in, uint16_t *out, size_t pixels) noexcept;
// Any of the three widths; false (nothing written) for another width or a short input.
bool unpack(const uint8_t *in, size_t in_bytes, uint32_t bits, uint16_t *out, size_t pixels) noexcept;

// The top 8 bits of pixels [first, first + count) of a payload of `bits` (8, 12 or 16) per pixel, in
// one pass; false (nothing written) for another width or a short input.
bool unpackTop8(const uint8_t *in, size_t in_bytes, uint32_t bits, size_t first, uint8_t *out, size_t count) noexcept;

// The 12-bit kernels: unpack12 takes the fastest this CPU runs. For tests and benchmarks: false (nothing
// written) when this build or CPU has not got the one asked for.
enum class Unpack12Kernel { Scalar, Sse2, Ssse3, Avx2 };
const char *kernelName(Unpack12Kernel k) noexcept;
bool unpack12With(Unpack12Kernel k, const uint8_t *in, uint16_t *out, size_t pixels) noexcept;

}  // namespace zy
