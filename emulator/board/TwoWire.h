// The two-wire serial engine on register 14 with one device on its bus, a
// 256-byte memory at address 0x50 (first byte written sets its pointer).
// Command word: bits 0..7 data or address byte, bit 8 start (address phase),
// bit 9 last byte (stop), bit 10 go, bit 11 read. Read back: bit 0 NACK,
// bits 1..8 the byte moved, bit 9 busy.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class TwoWire : public Block {
public:
    static constexpr uint8_t kDeviceAddress = 0x50;

    explicit TwoWire(Board &board);
    const char *name() const override { return "TwoWire"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    uint8_t memory(uint8_t offset) const { return memory_[offset]; }
    void setMemory(uint8_t offset, uint8_t value) { memory_[offset] = value; }
    // Reads showing busy after each command; stuck: busy for good.
    void setBusyPolls(uint32_t polls) { busy_polls_ = polls; }
    void setStuck(bool stuck) { stuck_ = stuck; }

private:
    uint32_t status() const;

    Board &board_;
    uint8_t memory_[256] = {};
    uint8_t pointer_ = 0;
    bool selected_ = false;  // our address was sent
    bool reading_ = false;
    bool pointer_set_ = false;
    bool in_transfer_ = false;
    uint32_t last_byte_ = 0;
    bool nack_ = false;
    uint32_t busy_polls_ = 1;
    uint32_t busy_left_ = 0;
    bool stuck_ = false;
};

}  // namespace zyemu
