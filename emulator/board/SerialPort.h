// Register 15: the serial port to the lens. A write with bit 8 set starts one
// exchange: bits 0..7 data, bits 9..12 the four flags, bits 13..28 the timing.
// The port reads busy (bit 8) for a few reads, then shows the lens's answer in
// bits 0..15. Bit 8 of the register is the busy bit, so it always reads 0 in an
// answer.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class LensDevice {
public:
    virtual ~LensDevice() = default;
    // One exchange: the word sent (bits 0..7 data), flags bit i = flag i, the
    // timing value; returns the word received during the exchange.
    virtual uint16_t transfer(uint16_t word, uint32_t flags, uint32_t timing) = 0;
};

class SerialPort : public Block {
public:
    static constexpr uint32_t kRegister = 15;
    static constexpr uint32_t kBusy = 0x100;
    static constexpr int kOrder = order::kSerialPort;  // lens blocks come later and attach()

    explicit SerialPort(class Board &board);
    const char *name() const override { return "SerialPort"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    // nullptr: nothing on the port, every answer is 0.
    void attach(LensDevice *lens) { lens_ = lens; }
    LensDevice *lens() const { return lens_; }
    // Reads that still show busy after each start (at least 1).
    void setBusyReads(uint32_t reads) { busy_reads_ = reads == 0 ? 1 : reads; }
    uint32_t exchanges() const { return exchanges_; }

private:
    LensDevice *lens_ = nullptr;
    uint32_t busy_reads_ = 1;
    uint32_t busy_left_ = 0;
    uint32_t command_ = 0;
    uint16_t answer_ = 0;
    uint32_t exchanges_ = 0;
};

}  // namespace zyemu
