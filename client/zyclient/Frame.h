// One filled buffer: its header fields and payload, given back to its stream when released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zyApi.h"

namespace zy {

namespace detail {
class StreamState;
}

constexpr size_t kHeaderBytes = ZY_IMAGE_HEADER_SIZE;

struct FrameHeader {
    uint32_t number = 0;
    uint64_t timestamp_us = 0;  // board time when the frame started
    uint32_t bits_per_pixel = 0;
    uint32_t flags = 0;
    uint32_t payload_bytes = 0;  // as the camera sent it; a cut frame holds fewer
    uint32_t lost = 0;           // frames lost in this frame's stream before it (by the frame numbers)
    uint32_t board_lost = 0;     // the camera's own count since its first start, which stops do not reset
    uint32_t underrun = 0;
    uint32_t width = 0, height = 0, offset_x = 0, offset_y = 0;  // 0 before a window was applied
};

// Reads the header fields at the start of a filled buffer through zyGetImageMetaData.
FrameHeader readHeader(const void *buffer) noexcept;

class Frame {
public:
    Frame() = default;
    Frame(Frame &&other) noexcept;
    Frame &operator=(Frame &&other) noexcept;
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() { release(); }

    // False for an empty frame and after release().
    bool valid() const noexcept { return state_ != nullptr; }
    const FrameHeader &header() const noexcept { return header_; }
    // A complete frame (event type 1), or one cut because the buffer was too small (type 2).
    bool complete() const noexcept { return complete_; }

    // Throws Error(11) once released or once its stream is closed.
    const uint8_t *buffer() const;                            // the header's first byte
    const uint8_t *payload() const;                           // after the header
    size_t payloadSize() const noexcept { return present_; }  // bytes of payload in the buffer
    uint32_t meta(int32_t selector) const;                    // zyGetImageMetaData; throws Error

    // For a header without window words (before a window was first applied): the device's window.
    void setWindow(uint32_t width, uint32_t height) noexcept;
    size_t pixels() const noexcept { return static_cast<size_t>(header_.width) * header_.height; }
    // 8, 12 or 16 bits per pixel into 16-bit samples; throws Error(104) when the payload is short.
    void unpack(uint16_t *out, size_t count) const;
    std::vector<uint16_t> unpacked() const;

    // Gives the buffer back (re-queued while the stream lives). Also done by the destructor.
    uint32_t release() noexcept;

private:
    friend class detail::StreamState;
    std::shared_ptr<detail::StreamState> state_;
    uint32_t slot_ = 0;
    const uint8_t *memory_ = nullptr;
    FrameHeader header_;
    bool complete_ = false;
    size_t present_ = 0;
};

}  // namespace zy
