/*
 * Simulates a serial port register whose exchange with the lens completes inside write(). The
 * answer is stored at once but held back: read() shows the command with the busy bit until the
 * countdown runs out. peek() shows the same value without using up a busy read.
 */
#include "board/SerialPort.h"

#include "board/Board.h"

namespace zyemu {

namespace {
BlockRegistrar registrar(SerialPort::kOrder, [](Board &b) { return std::make_unique<SerialPort>(b); });
}

SerialPort::SerialPort(Board &board) { board.claim(RegisterDef{kRegister, "SERIAL_PORT", Access::ReadWrite, 0, this}); }

void SerialPort::reset() {
    busy_left_ = 0;
    command_ = 0;
    answer_ = 0;
}

uint32_t SerialPort::read(uint32_t) {
    if (busy_left_ > 0) {
        --busy_left_;
        return command_ | kBusy;
    }
    // A lens word of 0x1FF reads as 0xFF; with bit 8 left in, a poller would take it for busy.
    return answer_ & ~kBusy;
}

bool SerialPort::peek(uint32_t, uint32_t *value) {
    *value = busy_left_ > 0 ? (command_ | kBusy) : (answer_ & ~kBusy);
    return true;
}

void SerialPort::write(uint32_t, uint32_t value) {
    if (!(value & kBusy)) return;  // no start bit: nothing to send
    command_ = value;
    uint16_t word = static_cast<uint16_t>(value & 0xFF);
    uint32_t flags = (value >> 9) & 0xF;
    uint32_t timing = (value >> 13) & 0xFFFF;
    answer_ = lens_ ? lens_->transfer(word, flags, timing) : 0;
    ++exchanges_;
    busy_left_ = busy_reads_;
}

}  // namespace zyemu
