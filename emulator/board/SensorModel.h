// The image sensor behind the board's sensor register engine: 128 registers of
// 8 or 16 bits, the start-up values its link training needs, and a die
// temperature that registers 101 and 102 report as a count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zyemu {

struct SensorRegisterValue {
    uint32_t reg;
    uint16_t value;
};

class SensorModel {
public:
    static constexpr uint32_t kRegisterCount = 128;
    static constexpr uint32_t kRegTempLo = 101;
    static constexpr uint32_t kRegTempHi = 102;

    virtual ~SensorModel() = default;
    virtual const char *name() const = 0;
    virtual uint32_t widthBits() const = 0;     // 8 or 16
    virtual uint32_t trainingMode() const = 0;  // mode field of the training request
    // Status words of register 17 (aligned) and 18 (locked) in this sensor's layout.
    virtual uint32_t alignedWord(bool aligned) const = 0;
    virtual uint32_t lockWord(bool locked) const = 0;

    // Power-on register values.
    void reset();
    uint16_t read(uint32_t reg) const;
    void write(uint32_t reg, uint16_t value);
    // True when every start-up register holds the value the link needs.
    bool startupComplete() const;
    // Changes with every write and reset, so what is derived from the registers can be kept.
    uint64_t generation() const { return generation_; }

    void setDieTemperature(int32_t millicelsius) { die_mc_ = millicelsius; }
    int32_t dieTemperature() const { return die_mc_; }
    // The count scale follows the LVDS clock: 144 / f degrees per count.
    void setLvdsClock(float mhz) { lvds_mhz_ = mhz; }

protected:
    virtual const std::vector<SensorRegisterValue> &powerOn() const = 0;
    virtual const std::vector<SensorRegisterValue> &startup() const = 0;

private:
    uint32_t temperatureCount() const;

    std::array<uint16_t, kRegisterCount> regs_{};
    uint64_t generation_ = 0;
    int32_t die_mc_ = 40000;
    float lvds_mhz_ = 240.0f;
};

// ZYEMU_SENSOR_CMV20000 or ZYEMU_SENSOR_4096; nullptr for a board without a sensor.
std::unique_ptr<SensorModel> makeSensorModel(uint32_t kind);

}  // namespace zyemu
