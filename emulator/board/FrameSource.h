// What the acquisition block asks of the image source: how big a frame's
// payload is, how often one comes, and its bytes. A sensor model implements it
// on one of its blocks (found with Board::find<FrameSource>()); without one the
// acquisition block uses its own fixed pattern source. Called with the board locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyemu {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Payload bytes of the next frame (the 128-byte header is not included).
    virtual uint32_t payloadBytes() const = 0;
    // Time from one frame to the next at the present clock and settings, at least 1.
    virtual uint64_t framePeriodUs() const = 0;
    // Bits per pixel of the payload, recorded in the frame header.
    virtual uint32_t bitsPerPixel() const = 0;
    // Writes payloadBytes() bytes of frame number `frame`.
    virtual void fill(uint8_t *payload, size_t bytes, uint32_t frame) = 0;
};

}  // namespace zyemu
