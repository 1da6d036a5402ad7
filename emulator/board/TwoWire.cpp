/*
 * Turns the command words written to register 14 into byte transfers with the memory device. A
 * start word selects the device and fixes the direction, and the words after it move bytes until
 * one carries the last bit. Each accepted word leaves its outcome in nack_ and last_byte_ for
 * status() and starts a busy countdown that read() runs down, so a caller polls until busy clears
 * before sending the next word.
 */
#include "board/TwoWire.h"

#include "board/Board.h"
#include "zyemu.h"

namespace zyemu {
namespace {

constexpr uint32_t kReg = 14;
constexpr uint32_t kStart = 0x100, kLast = 0x200, kGo = 0x400, kRead = 0x800;
constexpr uint32_t kBusy = 0x200;

BlockRegistrar registrar(order::kTwoWire, [](Board &b) { return std::make_unique<TwoWire>(b); });

}  // namespace

TwoWire::TwoWire(Board &board) : board_(board) { board.claim({kReg, "TWO_WIRE", Access::ReadWrite, 0, this}); }

void TwoWire::reset() {
    for (uint8_t &m : memory_) m = 0;
    pointer_ = 0;
    selected_ = reading_ = pointer_set_ = in_transfer_ = nack_ = false;
    last_byte_ = 0;
    busy_polls_ = 1;
    busy_left_ = 0;
    stuck_ = false;
}

uint32_t TwoWire::status() const {
    return (nack_ ? 1u : 0u) | (last_byte_ << 1) | (stuck_ || busy_left_ > 0 ? kBusy : 0u);
}

uint32_t TwoWire::read(uint32_t) {
    const uint32_t s = status();
    if (busy_left_ > 0) --busy_left_;
    return s;
}

// Leaves the busy countdown alone, so looking does not shorten a caller's polling.
bool TwoWire::peek(uint32_t, uint32_t *value) {
    *value = status();
    return true;
}

void TwoWire::write(uint32_t, uint32_t value) {
    if (stuck_ || busy_left_ > 0 || (value & kGo) == 0) {
        board_.refuse("two-wire word while busy, stuck or without its go bit");
        return;
    }
    busy_left_ = busy_polls_;
    const uint32_t byte = value & 0xFFu;
    if (value & kStart) {
        // The low bit is the direction: 0xA0 gives address 0x50 for writing, 0xA1 the same for
        // reading.
        selected_ = (byte >> 1) == kDeviceAddress;
        reading_ = (byte & 1u) != 0;
        pointer_set_ = reading_;
        in_transfer_ = selected_;
        nack_ = !selected_;
        last_byte_ = byte;
        return;
    }
    if (!in_transfer_ || ((value & kRead) != 0) != reading_) {
        // No device answers, or the byte's direction is not the transfer's.
        nack_ = true;
        last_byte_ = 0xFF;
        if (in_transfer_) board_.refuse("two-wire byte against the transfer's direction");
    } else if (reading_) {
        nack_ = false;
        // The 8-bit pointer wraps from 255 to 0, which keeps the index inside memory_.
        last_byte_ = memory_[pointer_++];
    } else {
        nack_ = false;
        last_byte_ = byte;
        if (!pointer_set_) {
            pointer_ = uint8_t(byte);
            pointer_set_ = true;
        } else {
            memory_[pointer_++] = uint8_t(byte);
        }
    }
    if (value & kLast) in_transfer_ = false;
}

}  // namespace zyemu
