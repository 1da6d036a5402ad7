// The I/O unit: twelve lines, thirteen triggers and sixteen user outputs.
// Register 23 selects one line, one trigger and one user output; register 24
// shows the selected line's settings and the states of lines 0..9, register 28
// the selected trigger's settings, register 40 the user outputs and their mask.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class Acquisition;
class Board;
class FrameSource;

class IoUnit : public Block {
public:
    static constexpr uint32_t kLines = 12;
    static constexpr uint32_t kTriggers = 13;
    static constexpr uint32_t kUserOutputs = 16;
    static constexpr uint32_t kLinesWithState = 10;
    static constexpr int kOrder = order::kIoUnit;

    // Line sources (mode 1, output); in mode 0 a line follows its input level.
    static constexpr uint32_t kSourceLow = 0;
    static constexpr uint32_t kSourceUserOutput0 = 1;  // 1..16: user output 0..15
    static constexpr uint32_t kSourceTrigger0 = 17;    // 17..29: trigger 0..12 armed
    static constexpr uint32_t kSourceHigh = 30;
    // Trigger activations.
    static constexpr uint32_t kRisingEdge = 0;
    static constexpr uint32_t kFallingEdge = 1;
    static constexpr uint32_t kAnyEdge = 2;

    struct Counters {
        uint32_t accepted;  // triggers passed to acquisition (a burst of frames each)
        uint32_t dropped;   // triggers refused by overlap 0 within a frame period
    };

    explicit IoUnit(Board &board);
    const char *name() const override { return "IoUnit"; }
    void connect() override;
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;
    bool poke(uint32_t reg, uint32_t value) override;

    // Drives an input line (level 0 or 1); called with the board locked.
    void setLineInput(uint32_t line, uint32_t level);
    bool lineState(uint32_t line) const;
    // Some trigger is in mode 1: acquisition should start frames on triggers only.
    bool triggerMode() const;
    Counters counters(uint32_t trigger) const { return trigger < kTriggers ? counters_[trigger] : Counters{}; }

private:
    struct Line {
        uint32_t inverter, mode, source, input;
    };
    struct Trigger {
        uint32_t source, activation, mode, overlap;
    };

    uint32_t lineSelector() const { return select_ & 0xF; }
    uint32_t triggerSelector() const { return (select_ >> 4) & 0xF; }
    uint32_t readRegister(uint32_t reg) const;
    void writeRegister(uint32_t reg, uint32_t value);
    // Line levels changed or may have: fire the triggers whose edge came.
    void update();
    void fire(uint32_t t);

    Board &board_;
    Acquisition *acquisition_ = nullptr;
    const FrameSource *source_ = nullptr;
    uint32_t select_ = 0;
    Line lines_[kLines] = {};
    Trigger triggers_[kTriggers] = {};
    uint32_t outputs_ = 0;
    uint32_t mask_ = 0xFFFF;
    bool levels_[kLines] = {};
    bool fired_once_[kTriggers] = {};
    uint64_t last_fired_us_[kTriggers] = {};
    Counters counters_[kTriggers] = {};
};

}  // namespace zyemu
