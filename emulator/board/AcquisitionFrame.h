// The frame the board writes into a buffer: a 128-byte header of 32
// little-endian words, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/FrameSource.h"

namespace zyemu {

class BoardInfo;

constexpr uint32_t kFrameHeaderBytes = 128;
constexpr uint32_t kFrameHeaderMagic = 0x5A594844u;  // word 16
constexpr uint16_t kFrameHeaderVersion = 1;

// Bits of the 16-bit flags field (bytes 18-19).
constexpr uint16_t kFrameFlagTest = 1u << 0;       // written by zyemu_deliver_frames
constexpr uint16_t kFrameFlagTriggered = 1u << 1;  // produced by a trigger

struct FrameFields {
    uint32_t frame_number;
    uint64_t timestamp_us;  // board timestamp (registers 34, 35) when the frame started
    uint32_t bits_per_pixel;
    uint32_t payload_bytes;
    uint16_t flags;
    uint32_t frames_lost;
    uint32_t frames_underrun;
    uint32_t exposure_register;
    uint32_t frame_in_run;
};

// Fills the header; words 7-12 and 24-31 come from the board's metadata entries.
void writeFrameHeader(const BoardInfo *info, const FrameFields &f, uint8_t *header);

// The documented payload pattern: byte p is (seed + p + (p >> 8) + (p >> 16)) mod 256.
inline uint8_t patternByte(uint32_t seed, size_t p) { return static_cast<uint8_t>(seed + p + (p >> 8) + (p >> 16)); }
void fillPattern(uint8_t *payload, size_t bytes, uint32_t seed);

// Stands in for a sensor model: 256 x 64 pixels of 8 bits at 30 frames per second.
class PatternSource : public FrameSource {
public:
    static constexpr uint32_t kWidth = 256;
    static constexpr uint32_t kHeight = 64;
    static constexpr uint64_t kPeriodUs = 33333;
    uint32_t payloadBytes() const override { return kWidth * kHeight; }
    uint64_t framePeriodUs() const override { return kPeriodUs; }
    uint32_t bitsPerPixel() const override { return 8; }
    void fill(uint8_t *payload, size_t bytes, uint32_t frame) override { fillPattern(payload, bytes, frame); }
};

}  // namespace zyemu
