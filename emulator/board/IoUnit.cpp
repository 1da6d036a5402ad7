/*
 * Models the I/O lines, user outputs and triggers, and starts frames on line edges. Register 23
 * selects which line and trigger registers 24 and 28 address, so it has to be written first.
 * Register writes and input changes end in update(), which compares the new line states with
 * levels_ and passes matching edges to fire(). That counts the trigger and, if acquisition was
 * found, starts it. reset() and poke() refresh levels_ directly, so they cause no edges.
 */
#include "board/IoUnit.h"

#include "board/Acquisition.h"
#include "board/AcquisitionFrame.h"
#include "board/Board.h"
#include "board/FrameSource.h"

namespace zyemu {

namespace {

constexpr uint32_t kRegSelect = 23;
constexpr uint32_t kRegLine = 24;
constexpr uint32_t kRegTrigger = 28;
constexpr uint32_t kRegUserOutput = 40;
constexpr uint32_t kLineSettingsMask = 0x7F;      // bits 0..6: inverter, mode, source
constexpr uint32_t kTriggerSettingsMask = 0x7FE;  // bits 1..10: source, activation, mode, overlap

BlockRegistrar registrar(IoUnit::kOrder, [](Board &b) { return std::make_unique<IoUnit>(b); });

}  // namespace

IoUnit::IoUnit(Board &board) : board_(board) {
    board.claim(RegisterDef{kRegSelect, "IO_SELECT", Access::ReadWrite, 0, this});
    board.claim(RegisterDef{kRegLine, "LINE_CONFIG", Access::ReadWrite, 0, this});
    board.claim(RegisterDef{kRegTrigger, "TRIGGER_CONFIG", Access::ReadWrite, 0, this});
    board.claim(RegisterDef{kRegUserOutput, "USER_OUTPUT", Access::ReadWrite, 0xFFFF0000u, this});
}

// Either pointer may stay null: without a frame source fire() uses the pattern source's period,
// and without acquisition it only counts.
void IoUnit::connect() {
    acquisition_ = board_.find<Acquisition>();
    source_ = board_.find<FrameSource>();
}

void IoUnit::reset() {
    select_ = 0;
    for (Line &l : lines_) l = Line{};
    for (Trigger &t : triggers_) t = Trigger{};
    outputs_ = 0;
    // All 16 outputs start writable, which makes register 40 read 0xFFFF0000, the value given in
    // its claim.
    mask_ = 0xFFFF;
    for (uint32_t t = 0; t < kTriggers; ++t) {
        fired_once_[t] = false;
        last_fired_us_[t] = 0;
        counters_[t] = Counters{};
    }
    // Comes last because lineState() depends on the lines, outputs and triggers reset above.
    for (uint32_t n = 0; n < kLines; ++n) levels_[n] = lineState(n);
}

bool IoUnit::lineState(uint32_t n) const {
    if (n >= kLines) return false;
    const Line &l = lines_[n];
    bool level = false;
    if (l.mode == 0) {
        level = l.input != 0;
    } else if (l.source >= kSourceUserOutput0 && l.source < kSourceUserOutput0 + kUserOutputs) {
        level = (outputs_ >> (l.source - kSourceUserOutput0)) & 1u;
    } else if (l.source >= kSourceTrigger0 && l.source < kSourceTrigger0 + kTriggers) {
        // The line follows whether that trigger is enabled, not its firing.
        level = triggers_[l.source - kSourceTrigger0].mode != 0;
    } else {
        level = l.source == kSourceHigh;
    }
    // Acts as an exclusive or, so the inverter applies to inputs and outputs alike.
    return level != (l.inverter != 0);
}

bool IoUnit::triggerMode() const {
    for (const Trigger &t : triggers_)
        if (t.mode) return true;
    return false;
}

uint32_t IoUnit::readRegister(uint32_t reg) const {
    switch (reg) {
    case kRegSelect: return select_;
    case kRegLine: {
        uint32_t v = 0;
        if (lineSelector() < kLines) {
            const Line &l = lines_[lineSelector()];
            v = l.inverter | l.mode << 1 | l.source << 2;
        }
        // State bits cover the lines from 0 up, whichever line is selected, and already include
        // inversion.
        for (uint32_t n = 0; n < kLinesWithState; ++n)
            if (lineState(n)) v |= 1u << (7 + n);
        return v;
    }
    case kRegTrigger: {
        if (triggerSelector() >= kTriggers) return 0;
        const Trigger &t = triggers_[triggerSelector()];
        return t.source << 1 | t.activation << 5 | t.mode << 8 | t.overlap << 9;
    }
    case kRegUserOutput: return outputs_ | mask_ << 16;
    default: return 0;
    }
}

void IoUnit::writeRegister(uint32_t reg, uint32_t value) {
    switch (reg) {
    case kRegSelect: select_ = value; break;
    case kRegLine:
        // An unused selector (12..15) addresses no line; the state bits are read only.
        if (lineSelector() < kLines) {
            uint32_t v = value & kLineSettingsMask;
            // The input level is no part of the register and is carried over. A value of 0x0B sets
            // inverter 1, mode 1 and source 2.
            lines_[lineSelector()] = Line{v & 1u, (v >> 1) & 1u, v >> 2, lines_[lineSelector()].input};
        }
        break;
    case kRegTrigger:
        if (triggerSelector() < kTriggers) {
            uint32_t v = value & kTriggerSettingsMask;
            triggers_[triggerSelector()] = Trigger{(v >> 1) & 0xF, (v >> 5) & 0x7, (v >> 8) & 1u, (v >> 9) & 0x3};
        }
        break;
    // With mask 0xFFFF, writing 0x00010003 sets outputs 0 and 1 and leaves mask 1; writing
    // 0x00010000 next clears output 0 only, leaving 0x0002.
    case kRegUserOutput:
        // The mask in force when the word arrives limits which outputs take its
        // values; the word's mask bits then become the mask.
        outputs_ = (outputs_ & ~mask_) | (value & mask_ & 0xFFFFu);
        mask_ = value >> 16;
        break;
    default: break;
    }
}

uint32_t IoUnit::read(uint32_t reg) { return readRegister(reg); }

void IoUnit::write(uint32_t reg, uint32_t value) {
    writeRegister(reg, value);
    // Any register can alter a line's state, for example by flipping its inverter, so a write may
    // itself produce an edge and fire a trigger.
    update();
}

bool IoUnit::peek(uint32_t reg, uint32_t *value) {
    *value = readRegister(reg);
    return true;
}

bool IoUnit::poke(uint32_t reg, uint32_t value) {
    // The back door sets state without firing triggers.
    writeRegister(reg, value);
    // Without this the next update() would take the poked change for an edge.
    for (uint32_t n = 0; n < kLines; ++n) levels_[n] = lineState(n);
    return true;
}

void IoUnit::setLineInput(uint32_t line, uint32_t level) {
    if (line >= kLines) return;
    // Stored even while the line is an output; it shows once the mode returns to 0.
    lines_[line].input = level ? 1u : 0u;
    update();
}

void IoUnit::update() {
    bool now[kLines];
    // All states are taken before any trigger fires, so each trigger judges the same change.
    for (uint32_t n = 0; n < kLines; ++n) now[n] = lineState(n);
    for (uint32_t t = 0; t < kTriggers; ++t) {
        const Trigger &tr = triggers_[t];
        if (!tr.mode || tr.source >= kLines) continue;
        bool before = levels_[tr.source], after = now[tr.source];
        if (before == after) continue;
        bool rising = after;
        if ((tr.activation == kRisingEdge && rising) || (tr.activation == kFallingEdge && !rising) ||
            tr.activation == kAnyEdge)
            fire(t);
    }
    // Lines without an enabled trigger are updated too, so enabling one later does not fire it on
    // an old edge.
    for (uint32_t n = 0; n < kLines; ++n) levels_[n] = now[n];
}

void IoUnit::fire(uint32_t t) {
    uint64_t now = board_.nowUs();
    // Overlap 0: a trigger within one frame period of the last accepted one
    // would start a frame over the one still being read out.
    if (triggers_[t].overlap == 0 && fired_once_[t]) {
        uint64_t period = source_ ? source_->framePeriodUs() : PatternSource::kPeriodUs;
        // With a period of 10000 us and the last trigger accepted at 50000, one at 59999 is
        // dropped and one at 60000 accepted. A drop leaves last_fired_us_ alone, so a fast pulse
        // train still gets through about once a period.
        if (now - last_fired_us_[t] < period) {
            ++counters_[t].dropped;
            return;
        }
    }
    fired_once_[t] = true;
    last_fired_us_[t] = now;
    ++counters_[t].accepted;
    if (acquisition_) acquisition_->trigger();
}

}  // namespace zyemu
