/*
 * Puts the sensor model's registers behind a single busy-polled register. write() decodes and
 * carries out a command at once and keeps the result in shown_; read() then holds it back for a
 * number of polls, so the delay depends on reads and not on time. peek() shows the same value
 * without using up a poll.
 */
#include "board/SensorEngine.h"

#include "board/Board.h"
#include "board/ClockSynth.h"
#include "board/SensorClock.h"

namespace zyemu {

namespace {

BlockRegistrar registrar(order::kSensorEngine, [](Board &b) { return std::make_unique<SensorEngine>(b); });

constexpr uint32_t kBusy = 0x80000000u;

}  // namespace

void SensorEngine::connect() { clock_ = board_.find<ClockSynth>(); }

SensorEngine::SensorEngine(Board &board) : board_(board), model_(makeSensorModel(board.config().sensor)) {
    board_.claim({kRegister, "SENSOR_SPI", Access::ReadWrite, 0, this});
}

void SensorEngine::reset() {
    if (model_) model_->reset();
    // A count set through setBusyPolls() does not survive a reset.
    busy_polls_ = kDefaultBusyPolls;
    busy_left_ = 0;
    shown_ = 0;
    commands_ = 0;
}

uint32_t SensorEngine::read(uint32_t) {
    if (busy_left_ == 0) return shown_;
    if (busy_polls_ != kBusyStuck) --busy_left_;
    return shown_ | kBusy;
}

bool SensorEngine::peek(uint32_t, uint32_t *value) {
    *value = busy_left_ == 0 ? shown_ : (shown_ | kBusy);
    return true;
}

// Register numbers above 127 carry into the fixed pattern and fail it.
bool SensorEngine::decode(uint32_t value, uint32_t *reg, bool *is_write, uint16_t *data) const {
    const uint32_t cmd = value >> 16;
    // For a 16-bit sensor 0xAF850003 writes 3 to register 5; an 8-bit one needs 0x9F850300.
    if (!model_ || (cmd & 0x8000u) == 0 || ((cmd >> 8) & 0xFu) != 0xFu) return false;
    const uint32_t width = model_->widthBits();
    if (((cmd >> 12) & 0x7u) != width / 8) return false;
    *reg = cmd & 0x7Fu;
    *is_write = (cmd & 0x80u) != 0;
    const uint32_t low = value & 0xFFFFu;
    if (*is_write && width == 8 && (low & 0xFFu) != 0) return false;
    *data = static_cast<uint16_t>(width == 8 ? low >> 8 : low);
    if (!*is_write && low != 0) return false;
    return true;
}

void SensorEngine::write(uint32_t, uint32_t value) {
    if (busy_left_ != 0) {
        // A command while the previous one runs is lost on real silicon.
        board_.refuse("sensor command while the previous one runs");
        return;
    }
    // Malformed commands count too, but not those refused while busy.
    ++commands_;
    uint32_t reg = 0;
    bool is_write = false;
    uint16_t data = 0;
    const bool ok = decode(value, &reg, &is_write, &data);
    uint32_t result = 0;
    if (!ok) {
        board_.refuse("sensor command malformed (pattern, width or start bit)");
    } else if (is_write) {
        model_->write(reg, data);
    } else {
        // Refreshed before each read, because the synthesiser may have been reprogrammed since the
        // last one.
        model_->setLvdsClock(sensorClock(clock_).lvds_mhz);
        result = model_->read(reg) & (0xFFFFu >> (16 - model_->widthBits()));
    }
    // A malformed command is echoed as well, with result 0, and takes the usual busy time.
    shown_ = (value & 0x7FFF0000u) | result;
    // One is enough for a stuck engine, since read() then never counts down.
    busy_left_ = busy_polls_ == kBusyStuck ? 1 : busy_polls_;
}

}  // namespace zyemu
