#include "board/LensPort.h"

#include "board/Board.h"

namespace zyemu {

namespace {
BlockRegistrar registrar(LensPort::kOrder, [](Board &b) { return std::make_unique<LensPort>(b); });
}

LensPort::LensPort(Board &board) : board_(board) {
    uint32_t kind = board.config().lens;
    model_.configure(defaultLensSettings(kind <= 2 ? kind : 0));
    if (auto *port = board.find<SerialPort>()) port->attach(this);
}

void LensPort::reset() { model_.reset(); }

uint16_t LensPort::transfer(uint16_t word, uint32_t flags, uint32_t timing) {
    bool protocol_error = false;
    uint16_t answer =
        model_.exchange(static_cast<uint8_t>(word & 0xFF), flags, timing, board_.nowUs(), &protocol_error);
    if (protocol_error) board_.countProtocolError();
    return answer;
}

}  // namespace zyemu
