/*
 * Treats each exchanged byte as one of three things: a filler while a queued answer goes out, an
 * argument of an unfinished command, or a new command. exchange() checks link flags and supply
 * first, drains answers_ next, and only then passes the byte to command(). That queues answers,
 * acts at once, or waits for arguments that execute() consumes. Focus jumps to its target
 * immediately; focus_busy_until_ alone makes the move take time, so now_us must come from the same
 * clock on each call.
 */
#include "board/LensModel.h"

#include <algorithm>

namespace zyemu {

namespace {

constexpr uint8_t kAck = 0xAA;
constexpr uint8_t kKindPrime = 0x81;
constexpr uint8_t kKindZoom = 0x91;
constexpr uint32_t kFlagPower = 0x1;
constexpr uint32_t kFlagsLink = 0xE;  // flag1..flag3: the port's link enables

// Command bytes.
constexpr uint8_t kNop = 0x00;
constexpr uint8_t kHello = 0x0A;
constexpr uint8_t kQueryKind = 0x80;
constexpr uint8_t kQueryFocal = 0x98;
constexpr uint8_t kQueryAperture = 0xB0;
constexpr uint8_t kQueryStatus = 0x90;
constexpr uint8_t kQueryStabiliser = 0x91;
constexpr uint8_t kRelative = 0x07;
constexpr uint8_t kAperture = 0x13;
constexpr uint8_t kFocusInfinityCmd = 0x05;
constexpr uint8_t kFocusMacroCmd = 0x06;
constexpr uint8_t kFocusMove = 0x44;
constexpr uint8_t kStabiliserOn = 0x0F;
constexpr uint8_t kStabiliserOff = 0x08;
// Arguments of the absolute aperture command and of the stabiliser command.
constexpr uint8_t kApertureOpen = 0x80;
constexpr uint8_t kApertureClose = 0x58;
constexpr uint8_t kStabiliserMode = 0xC0;

// Status byte of kQueryStatus.
constexpr uint8_t kStatusFocusMoving = 0x80;
constexpr uint8_t kStatusFocusBound = 0x10;
// Status byte of kQueryStabiliser.
constexpr uint8_t kStatusStabiliser = 0x04;

}  // namespace

LensSettings defaultLensSettings(uint32_t kind) {
    LensSettings s;
    s.kind = kind;
    s.raw_aperture_min = 16;
    s.raw_aperture_max = 72;
    if (kind == 1) s.focal_min = s.focal_max = 50;
    if (kind == 2) {
        s.focal_min = 24;
        s.focal_max = 105;
    }
    return s;
}

// Leaves powered_ alone, so a lens swapped on a live port stays powered; reset() clears that flag
// itself. Focus starts at (0 + 1000) / 2 = 500, off both bounds.
void LensModel::configure(const LensSettings &settings) {
    settings_ = settings;
    raw_aperture_ = settings.raw_aperture_min;
    focus_ = (kFocusMacro + kFocusInfinity) / 2;
    focus_busy_until_ = 0;
    stabiliser_ = false;
    clearParser();
}

LensState LensModel::state() const {
    return LensState{raw_aperture_, focus_, stabiliser_ ? 1u : 0u, powered_ ? 1u : 0u};
}

void LensModel::clearParser() {
    answers_.clear();
    args_needed_ = args_have_ = 0;
    pending_command_ = 0;
    relative_ = false;
}

uint16_t LensModel::exchange(uint8_t data, uint32_t flags, uint32_t timing, uint64_t now_us, bool *protocol_error) {
    *protocol_error = false;
    // Checked before the power flag, so a refused word neither switches the supply nor disturbs a
    // command in progress. Both limits are accepted: 4125 passes, 4124 does not.
    if (timing < kTimingMin || timing > kTimingMax || (flags & kFlagsLink) != kFlagsLink) {
        *protocol_error = true;
        return 0;
    }
    // Losing the supply drops queued answers and half-received commands, but aperture and focus
    // keep their positions.
    if ((flags & kFlagPower) == 0) {
        powered_ = false;
        stabiliser_ = false;
        clearParser();
        return 0;
    }
    if (!powered_) {
        // The word that switches the supply on is not heard by the lens.
        powered_ = true;
        clearParser();
        return 0;
    }
    // Comes after the supply handling, so state() reports the port's power even with no lens
    // plugged in.
    if (settings_.kind == 0) return 0;
    // The incoming byte is discarded here. After kQueryFocal the next four exchanges return its
    // answers, and the fifth is heard as a command again.
    if (!answers_.empty()) {
        uint8_t answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    command(data, now_us, protocol_error);
    return 0;
}

void LensModel::command(uint8_t byte, uint64_t now_us, bool *protocol_error) {
    // Arguments are taken before the switch, so a 0x00 here is data and not kNop. args_needed_
    // never exceeds 2, the size of args_.
    if (args_needed_ > args_have_) {
        args_[args_have_++] = byte;
        if (args_have_ == args_needed_) execute(now_us);
        return;
    }
    // The relative prefix lasts for one command byte: 07 00 13 ends in an absolute aperture
    // command, because kNop used the prefix up.
    bool relative = relative_;
    relative_ = false;
    switch (byte) {
    case kNop: break;
    case kHello: answers_.push_back(kAck); break;
    case kQueryKind: answers_.push_back(settings_.kind == 1 ? kKindPrime : kKindZoom); break;
    // High byte first: a 24..105 zoom answers 00 18 00 69.
    case kQueryFocal:
        answers_.push_back(static_cast<uint8_t>(settings_.focal_min >> 8));
        answers_.push_back(static_cast<uint8_t>(settings_.focal_min & 0xFF));
        answers_.push_back(static_cast<uint8_t>(settings_.focal_max >> 8));
        answers_.push_back(static_cast<uint8_t>(settings_.focal_max & 0xFF));
        break;
    case kQueryAperture:
        answers_.push_back(0);
        answers_.push_back(settings_.raw_aperture_min);
        answers_.push_back(settings_.raw_aperture_max);
        break;
    case kQueryStatus:
        answers_.push_back(0);
        // Sampled when the query arrives, not when the byte goes out two exchanges later.
        answers_.push_back(statusByte(now_us));
        break;
    case kQueryStabiliser:
        answers_.push_back(0);
        answers_.push_back(0);
        answers_.push_back(stabiliser_ ? kStatusStabiliser : 0);
        break;
    case kRelative: relative_ = true; break;
    case kAperture:
        pending_command_ = byte;
        relative_ = relative;
        args_needed_ = 1;
        args_have_ = 0;
        break;
    case kFocusMove:
    case kStabiliserOn:
        pending_command_ = byte;
        args_needed_ = byte == kFocusMove ? 2 : 1;
        args_have_ = 0;
        break;
    case kFocusInfinityCmd: moveFocus(kFocusInfinity, now_us); break;
    case kFocusMacroCmd: moveFocus(kFocusMacro, now_us); break;
    case kStabiliserOff: stabiliser_ = false; break;
    default: *protocol_error = true; break;
    }
}

void LensModel::execute(uint64_t now_us) {
    uint8_t cmd = pending_command_;
    bool relative = relative_;
    pending_command_ = 0;
    relative_ = false;
    args_needed_ = args_have_ = 0;
    const int32_t lo = settings_.raw_aperture_min, hi = settings_.raw_aperture_max;
    if (cmd == kAperture) {
        if (relative) {
            // The argument is signed: from aperture 20, 0xFE gives 18, while 0xF0 gives 4 and is
            // clamped to a minimum of 16. std::clamp needs lo <= hi.
            int32_t target = static_cast<int32_t>(raw_aperture_) + static_cast<int8_t>(args_[0]);
            raw_aperture_ = static_cast<uint32_t>(std::clamp(target, lo, hi));
        } else if (args_[0] == kApertureOpen) {
            raw_aperture_ = static_cast<uint32_t>(lo);
        } else if (args_[0] == kApertureClose) {
            raw_aperture_ = static_cast<uint32_t>(hi);
        }
    } else if (cmd == kFocusMove) {
        // High byte first, two's complement: FF 9C is -100, which moves focus from 500 to 400.
        auto steps = static_cast<int16_t>(static_cast<uint16_t>(args_[0] << 8 | args_[1]));
        moveFocus(focus_ + steps, now_us);
    } else if (cmd == kStabiliserOn) {
        if (args_[0] == kStabiliserMode) stabiliser_ = true;
    }
}

// Clamping first means only steps that can be made cost time: +600 from 500 stops at 1000 and
// takes 500 * 10 = 5000 us. A move ordered during another starts when that one ends, so their
// times add up.
void LensModel::moveFocus(int32_t target, uint64_t now_us) {
    target = std::clamp(target, kFocusMacro, kFocusInfinity);
    uint64_t distance = static_cast<uint64_t>(target > focus_ ? target - focus_ : focus_ - target);
    uint64_t start = std::max(now_us, focus_busy_until_);
    focus_busy_until_ = start + distance * kFocusStepUs;
    focus_ = target;
}

uint8_t LensModel::statusByte(uint64_t now_us) const {
    uint8_t s = 0;
    if (now_us < focus_busy_until_) s |= kStatusFocusMoving;
    // focus_ already holds the target, so a move towards an end reports 0x90, moving and bound
    // together, until its time is up.
    if (focus_ == kFocusMacro || focus_ == kFocusInfinity) s |= kStatusFocusBound;
    return s;
}

}  // namespace zyemu
