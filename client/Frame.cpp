/*
 * Fills a header from an image buffer's metadata and lets a Frame hold one buffer slot of a
 * stream. payload(), meta() and unpack() go through buffer(), which throws once the frame is
 * released or its stream closed. Stream state, slot and memory move together between frames, and
 * release() gives the slot back.
 */
#include "zyclient/Frame.h"

#include "StreamState.h"
#include "zyApi.h"
#include "zyclient/Error.h"
#include "zyclient/Unpack.h"

namespace zy {
namespace {

constexpr int32_t kMetaUnderrun = 13;  // frames the board had no queued buffer for

uint32_t field(const void *buffer, int32_t selector) {
    // Stays 0 if the call leaves it unwritten, since the status is not looked at.
    uint32_t v = 0;
    zyGetImageMetaData(buffer, selector, &v);
    return v;
}

}  // namespace

FrameHeader readHeader(const void *b) noexcept {
    FrameHeader h;
    h.number = field(b, ZY_META_FRAME_NUMBER);
    h.bits_per_pixel = field(b, ZY_META_BITS_PER_PIXEL);
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1 and low 5
    // give 4294967301.
    h.timestamp_us = field(b, ZY_META_TIMESTAMP_LOW) | (static_cast<uint64_t>(field(b, ZY_META_TIMESTAMP_HIGH)) << 32);
    h.flags = field(b, ZY_META_FLAGS);
    h.payload_bytes = field(b, ZY_META_PAYLOAD_SIZE);
    h.board_lost = h.lost = field(b, ZY_META_FRAMES_LOST);
    h.width = field(b, ZY_META_WIDTH);
    h.height = field(b, ZY_META_HEIGHT);
    h.offset_x = field(b, ZY_META_OFFSET_X);
    h.offset_y = field(b, ZY_META_OFFSET_Y);
    h.underrun = field(b, kMetaUnderrun);
    return h;
}

Frame::Frame(Frame &&other) noexcept { *this = std::move(other); }

Frame &Frame::operator=(Frame &&other) noexcept {
    if (this != &other) {
        // Requeues the slot held so far; overwriting slot_ first would lose the number needed to
        // give it back.
        release();
        state_ = std::move(other.state_);
        slot_ = other.slot_;
        memory_ = other.memory_;
        header_ = other.header_;
        complete_ = other.complete_;
        present_ = other.present_;
        other.memory_ = nullptr;
        other.present_ = 0;
    }
    return *this;
}

const uint8_t *Frame::buffer() const {
    if (!state_) throw Error(ZY_STATUS_BAD_ARGUMENT, "the frame was released");
    if (state_->closed()) throw Error(ZY_STATUS_BAD_ARGUMENT, "the frame's stream is closed");
    return memory_;
}

const uint8_t *Frame::payload() const { return buffer() + kHeaderBytes; }

uint32_t Frame::meta(int32_t selector) const {
    uint32_t v = 0;
    check(zyGetImageMetaData(buffer(), selector, &v), "metadata");
    return v;
}

void Frame::setWindow(uint32_t width, uint32_t height) noexcept {
    if (header_.width == 0 || header_.height == 0) {
        header_.width = width;
        header_.height = height;
    }
}

void Frame::unpack(uint16_t *out, size_t count) const {
    const uint8_t *p = payload();
    // Counted in samples, not bytes, and tested after payload() so that a released frame reports
    // that first.
    if (count < pixels()) throw Error(ZY_STATUS_BAD_SIZE, "unpack: the output holds fewer samples than the frame");
    // The qualifier is needed because the member of the same name hides the free function.
    if (!zy::unpack(p, present_, header_.bits_per_pixel, out, pixels()))
        throw Error(ZY_STATUS_BAD_SIZE, "unpack: " + std::to_string(header_.width) + "x" +
                                            std::to_string(header_.height) + " at " +
                                            std::to_string(header_.bits_per_pixel) + " bits needs more than " +
                                            std::to_string(present_) + " bytes");
}

std::vector<uint16_t> Frame::unpacked() const {
    std::vector<uint16_t> out(pixels());
    unpack(out.data(), out.size());
    return out;
}

uint32_t Frame::release() noexcept {
    if (!state_) return ZY_STATUS_OK;
    // Requeued while state_ still holds the stream; a second release() finds state_ empty and
    // returns OK.
    uint32_t status = state_->requeue(slot_);
    state_.reset();
    memory_ = nullptr;
    present_ = 0;
    return status;
}

}  // namespace zy
