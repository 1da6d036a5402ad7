// FPGA register 16: the sensor register engine. A command carries the register
// number (bits 16..22), write flag (bit 23), the fixed pattern 0xF (bits 24..27),
// the width code W/8 (bits 28..30) and the start/busy flag (bit 31); write data
// sits at the top of the low half. The engine stays busy for a number of polls,
// then shows the command with bit 31 clear and read data right-aligned.
#pragma once

#include <memory>

#include "board/Block.h"
#include "board/SensorModel.h"

namespace zyemu {

class ClockSynth;

class SensorEngine : public Block {
public:
    static constexpr uint32_t kRegister = 16;
    static constexpr uint32_t kBusyStuck = 0xFFFFFFFFu;
    static constexpr uint32_t kDefaultBusyPolls = 2;

    explicit SensorEngine(Board &board);
    const char *name() const override { return "SensorEngine"; }
    void connect() override;
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    // nullptr on a board without a sensor.
    SensorModel *model() { return model_.get(); }
    // Polls that read busy after each command; kBusyStuck: the engine never finishes.
    void setBusyPolls(uint32_t polls) { busy_polls_ = polls; }
    uint32_t commands() const { return commands_; }

private:
    bool decode(uint32_t value, uint32_t *reg, bool *is_write, uint16_t *data) const;

    Board &board_;
    const ClockSynth *clock_ = nullptr;
    std::unique_ptr<SensorModel> model_;
    uint32_t busy_polls_ = kDefaultBusyPolls;
    uint32_t busy_left_ = 0;
    uint32_t shown_ = 0;
    uint32_t commands_ = 0;
};

}  // namespace zyemu
