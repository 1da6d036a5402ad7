// A frame's samples in a stream pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gev {

// Writes `pixels` samples of `bits` (8, 12 packed, 16) from `in` as `format` (Mono8, Mono12p, Mono16)
// into `out`, which holds imageBytes(...) bytes. False (nothing usable) when the input is short or of
// another width. Mono16 keeps the sample values; Mono8 keeps their top 8 bits.
bool convertImage(const uint8_t *in, size_t in_bytes, uint32_t bits, size_t pixels, uint32_t format, uint8_t *out,
                  std::vector<uint16_t> &scratch);

}  // namespace gev
