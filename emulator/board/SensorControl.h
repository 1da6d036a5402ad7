// FPGA registers 17, 18 and 19: sensor reset and LVDS link training.
// Register 17 takes run (bit 0), a training request (bit 1, a pulse) and the
// mode (bits 2 and up); read back it gives the word-alignment status. 18 gives
// the lane lock word, 19 bit 0 "aligned" and bit 1 "trained".
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class ClockSynth;
class SensorEngine;
class SensorModel;

class SensorControl : public Block {
public:
    static constexpr uint32_t kRegControl = 17;
    static constexpr uint32_t kRegLock = 18;
    static constexpr uint32_t kRegStatus = 19;
    static constexpr uint32_t kFailForever = 0xFFFFFFFFu;
    // Reads of register 19 after a request before the alignment phase is done.
    static constexpr uint32_t kAlignPolls = 2;

    explicit SensorControl(Board &board);
    const char *name() const override { return "SensorControl"; }
    void connect() override;
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    // Training requests that fail although everything is right, before one
    // succeeds; kFailForever: none ever does.
    void setFailedAttempts(uint32_t count) { fail_left_ = count; }
    uint32_t attempts() const { return attempts_; }
    bool trained() const { return aligned() && outcome_ == Outcome::Trained; }
    bool released() const { return (control_ & 1u) != 0; }

private:
    enum class Outcome { None, NoLink, NotLocked, NotTrained, Trained };

    SensorModel *model() const;
    Outcome evaluate(uint32_t value);
    bool aligned() const { return outcome_ != Outcome::None && outcome_ != Outcome::NoLink && align_left_ == 0; }

    Board &board_;
    SensorEngine *engine_ = nullptr;
    const ClockSynth *clock_ = nullptr;
    uint32_t control_ = 0;
    Outcome outcome_ = Outcome::None;
    uint32_t align_left_ = 0;
    uint32_t fail_left_ = 0;
    uint32_t attempts_ = 0;
};

}  // namespace zyemu
