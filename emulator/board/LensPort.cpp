#include "board/LensPort.h"

#include "board/Board.h"

namespace zyemu {

namespace {
BlockRegistrar registrar(LensPort::kOrder, [](Board &b) { return std::make_unique<LensPort>(b); });
}

LensPort::LensPort(Board &board) : board_(board) {
    uint32_t kind = board.config().lens;
    model_.configure(defaultLensSettings(kind <= 2 ? kind : 0));
    port_ = board.find<SerialPort>();
    if (port_) port_->attach(this);
}

void LensPort::reset() { model_.reset(); }

uint16_t LensPort::transfer(uint16_t word, uint32_t flags, uint32_t timing) {
    // The port hands a word over before it starts the exchange, so a port still
    // busy here means the word came in the middle of the previous exchange.
    uint32_t port = 0;
    if (port_ && port_->peek(SerialPort::kRegister, &port) && (port & SerialPort::kBusy)) {
        board_.refuse("lens word while the serial port is still busy");
        return 0;
    }
    bool protocol_error = false;
    uint16_t answer =
        model_.exchange(static_cast<uint8_t>(word & 0xFF), flags, timing, board_.nowUs(), &protocol_error);
    if (protocol_error) board_.refuse("the lens refused the word's timing or flags");
    return answer;
}

}  // namespace zyemu
