// The FPGA's SPI command engine in front of the NOR flash: register 31 takes
// opcode << 24 | 24-bit address and shows bit 31 while a transfer runs;
// register 32 carries the data word (first flash byte in bits 24..31) or the
// status byte of a status read.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class FlashEngine : public Block {
public:
    static constexpr uint32_t kStatusBusy = 0x01;         // program or erase in progress
    static constexpr uint32_t kStatusEraseFail = 0x20;    // last erase failed
    static constexpr uint32_t kStatusProgramFail = 0x40;  // last program failed

    enum class Op { Program, Erase };

    explicit FlashEngine(Board &board);
    const char *name() const override { return "FlashEngine"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    // Reads of register 31 showing busy after each command; status reads showing
    // busy after a program and after an erase.
    void setBusy(uint32_t engine_polls, uint32_t program_reads, uint32_t erase_reads);
    void setEngineStuck(bool stuck) { engine_stuck_ = stuck; }
    void setStatusStuck(bool stuck) { status_stuck_ = stuck; }
    // Of the commands of that kind, the next `after` work and the `count` after them fail.
    void failOps(Op op, uint32_t after, uint32_t count);

    uint32_t commandsSeen() const { return commands_; }

private:
    struct FaultPlan {
        uint32_t after = 0;
        uint32_t count = 0;
        bool take();
    };
    void command(uint32_t word);
    uint32_t statusByte();

    Board &board_;
    uint32_t cmd_ = 0;
    uint32_t data_ = 0;
    uint32_t engine_polls_ = 0;
    uint32_t program_reads_ = 1;
    uint32_t erase_reads_ = 2;
    uint32_t engine_left_ = 0;
    uint32_t status_left_ = 0;
    uint32_t fail_flags_ = 0;
    bool engine_stuck_ = false;
    bool status_stuck_ = false;
    FaultPlan program_faults_;
    FaultPlan erase_faults_;
    uint32_t commands_ = 0;
};

}  // namespace zyemu
