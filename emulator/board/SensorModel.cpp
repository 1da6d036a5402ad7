/*
 * Keeps a simulated image sensor's register values and die temperature. Derived models supply the
 * tables: reset() loads the power-on one, and startupComplete() compares the stored registers with
 * the start-up one. Reads of the two temperature registers bypass storage and compute a count
 * instead.
 */
#include "board/SensorModel.h"

#include <cmath>

#include "zyemu.h"

namespace zyemu {

std::unique_ptr<SensorModel> makeSensorCmv20000();
std::unique_ptr<SensorModel> makeSensor4096();

std::unique_ptr<SensorModel> makeSensorModel(uint32_t kind) {
    switch (kind) {
    case ZYEMU_SENSOR_CMV20000: return makeSensorCmv20000();
    case ZYEMU_SENSOR_4096: return makeSensor4096();
    default: return nullptr;
    }
}

void SensorModel::reset() {
    // Counts on rather than restarting, since a restarted count could match one that a cache still
    // holds.
    ++generation_;
    regs_.fill(0);
    for (const SensorRegisterValue &v : powerOn()) regs_[v.reg] = v.value;
    die_mc_ = 40000;
    lvds_mhz_ = 240.0f;
}

uint32_t SensorModel::temperatureCount() const {
    // With the values reset() sets, 40 * 240 / 144 = 66.67 rounds to 67, so register 101 reads 67
    // and 102 reads 0.
    const double count = static_cast<double>(die_mc_) / 1000.0 * static_cast<double>(lvds_mhz_) / 144.0;
    if (count <= 0.0) return 0;
    return static_cast<uint32_t>(std::lround(std::fmin(count, 65535.0)));
}

uint16_t SensorModel::read(uint32_t reg) const {
    if (reg >= kRegisterCount) return 0;
    if (reg == kRegTempLo) return static_cast<uint16_t>(temperatureCount() & 0xFF);
    if (reg == kRegTempHi) return static_cast<uint16_t>((temperatureCount() >> 8) & 0xFF);
    return regs_[reg];
}

void SensorModel::write(uint32_t reg, uint16_t value) {
    // Writes to 101 and 102 are kept (start-up may use them); reads report the die.
    if (reg >= kRegisterCount) return;
    const uint32_t mask = widthBits() == 8 ? 0xFFu : 0xFFFFu;
    ++generation_;
    regs_[reg] = static_cast<uint16_t>(value & mask);
}

bool SensorModel::startupComplete() const {
    for (const SensorRegisterValue &v : startup())
        if (regs_[v.reg] != v.value) return false;
    return true;
}

}  // namespace zyemu
