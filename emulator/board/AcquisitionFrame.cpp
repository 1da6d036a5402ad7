/*
 * Lays out a frame's header and test payload in a caller's buffer, byte by byte, so the
 * little-endian result does not depend on the host's byte order or alignment.
 */
#include "board/AcquisitionFrame.h"

#include <cstring>

#include "board/Board.h"
#include "board/BoardInfo.h"

namespace zyemu {
namespace {

void put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void writeFrameHeader(const BoardInfo *info, const FrameFields &f, uint8_t *h) {
    std::memset(h, 0, kFrameHeaderBytes);
    put32(h + 0, f.frame_number);
    put16(h + 4, kFrameHeaderVersion);
    put16(h + 6, static_cast<uint16_t>(f.bits_per_pixel));
    put32(h + 8, static_cast<uint32_t>(f.timestamp_us));
    put32(h + 12, static_cast<uint32_t>(f.timestamp_us >> 32));
    put16(h + 16, kFrameHeaderBytes);
    put16(h + 18, f.flags);
    put32(h + 20, f.payload_bytes);
    put32(h + 24, f.frames_lost);
    put32(h + 52, f.frames_underrun);
    put32(h + 56, f.exposure_register);
    put32(h + 60, f.frame_in_run);
    put32(h + 64, kFrameHeaderMagic);
    // Without board info, the metadata words keep the zeros from the memset.
    if (info == nullptr) return;
    // Word n sits at byte 4 * n, so word 7 lands at byte 28, between frames_lost and
    // frames_underrun.
    for (uint32_t n = 7; n <= 12; ++n) put32(h + 4 * n, info->metadata(n));
    for (uint32_t n = 24; n <= 31; ++n) put32(h + 4 * n, info->metadata(n));
}

// Example: seed 5 at p = 256 gives 5 + 256 + 1 = 262, stored as 6.
void fillPattern(uint8_t *payload, size_t bytes, uint32_t seed) {
    for (size_t p = 0; p < bytes; ++p) payload[p] = patternByte(seed, p);
}

}  // namespace zyemu
