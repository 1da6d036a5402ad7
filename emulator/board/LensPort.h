// The lens on the board's serial port: the protocol model behind the port's
// LensDevice hook, with the settings of the camera's configured lens.
#pragma once

#include <cstdint>

#include "board/Block.h"
#include "board/LensModel.h"
#include "board/SerialPort.h"

namespace zyemu {

class Board;

class LensPort : public Block, public LensDevice {
public:
    static constexpr int kOrder = order::kLensPort;

    explicit LensPort(Board &board);
    const char *name() const override { return "Lens"; }
    // Power-on: port unpowered, aperture open, focus mid-range; the settings stay.
    void reset() override;
    uint16_t transfer(uint16_t word, uint32_t flags, uint32_t timing) override;

    // A lens of other settings, plugged in at rest (kind 0: none).
    void setSettings(const LensSettings &settings) { model_.configure(settings); }
    LensState state() const { return model_.state(); }

private:
    Board &board_;
    SerialPort *port_ = nullptr;
    LensModel model_;
};

}  // namespace zyemu
