/*
 * Emulates link training as a verdict fixed at the request and revealed by polling. write() stores
 * the outcome of evaluate() and starts a countdown, reads of the status register run it down, and
 * all three registers are derived from those two values. connect() has to run first, since without
 * an engine and its sensor model they read 0.
 */
#include "board/SensorControl.h"

#include "board/Board.h"
#include "board/ClockSynth.h"
#include "board/SensorClock.h"
#include "board/SensorEngine.h"

namespace zyemu {

namespace {

BlockRegistrar registrar(order::kSensorControl, [](Board &b) { return std::make_unique<SensorControl>(b); });

}  // namespace

SensorControl::SensorControl(Board &board) : board_(board) {
    board_.claim({kRegControl, "SENSOR_CONTROL", Access::ReadWrite, 0, this});
    board_.claim({kRegLock, "SERDES_LOCK", Access::ReadOnly, 0, this});
    board_.claim({kRegStatus, "SERDES_STATUS", Access::ReadOnly, 0, this});
}

void SensorControl::reset() {
    control_ = 0;
    outcome_ = Outcome::None;
    align_left_ = 0;
    fail_left_ = 0;
    attempts_ = 0;
}

void SensorControl::connect() {
    engine_ = board_.find<SensorEngine>();
    clock_ = board_.find<ClockSynth>();
}

SensorModel *SensorControl::model() const { return engine_ ? engine_->model() : nullptr; }

// What a training request leads to: a sensor in reset sends nothing; without a
// clock or in the wrong mode the words align but the lanes never lock; with a
// start-up register wrong both phases finish but no lane locks.
SensorControl::Outcome SensorControl::evaluate(uint32_t value) {
    SensorModel *m = model();
    if (!m || (value & 1u) == 0) return Outcome::NoLink;
    const SensorClock clock = sensorClock(clock_);
    if (!clock.locked || (value >> 2) != m->trainingMode()) return Outcome::NotLocked;
    if (!m->startupComplete()) return Outcome::NotTrained;
    // Injected failures are used up only by requests that would otherwise succeed: with a count of
    // 2, two good requests fail and the third trains.
    if (fail_left_ != 0) {
        if (fail_left_ != kFailForever) --fail_left_;
        return Outcome::NotLocked;
    }
    return Outcome::Trained;
}

void SensorControl::write(uint32_t reg, uint32_t value) {
    if (reg != kRegControl) return;
    if ((value & 1u) == 0) outcome_ = Outcome::None;  // reset drops the link
    // Only a 0 to 1 change of the request bit counts. Writing 11 twice is one attempt; 11, 9, 11
    // is two.
    if ((value & 2u) != 0 && (control_ & 2u) == 0) {
        ++attempts_;
        outcome_ = evaluate(value);
        align_left_ = kAlignPolls;
    }
    control_ = value;
}

uint32_t SensorControl::read(uint32_t reg) {
    // Counts before the value is formed, so the second poll already shows alignment. With no link
    // the count stands still.
    if (reg == kRegStatus && align_left_ != 0 && outcome_ != Outcome::NoLink) --align_left_;
    uint32_t v = 0;
    peek(reg, &v);
    return v;
}

bool SensorControl::peek(uint32_t reg, uint32_t *value) {
    SensorModel *m = model();
    *value = 0;
    if (!m) return true;
    switch (reg) {
    case kRegControl: *value = m->alignedWord(aligned()); break;
    case kRegLock: *value = m->lockWord(trained()); break;
    case kRegStatus:
        if (aligned()) {
            // NotTrained also reads 3 here; only the lock word tells it from Trained.
            const bool second = outcome_ == Outcome::Trained || outcome_ == Outcome::NotTrained;
            *value = 1u | (second ? 2u : 0u);
        }
        break;
    default: break;
    }
    return true;
}

}  // namespace zyemu
