// Board registers of identity, temperature, time and user metadata: firmware
// version (11), device ID latch (20, 21), board temperature (33), free-running
// timestamp (34, 35) and the 1024 user metadata entries (44, 45) that the frame
// header carries.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class BoardInfo : public Block {
public:
    static constexpr uint32_t kMetadataEntries = 1024;
    static constexpr uint32_t kFactoryFirmwareVersion = 0x00000102;  // "01.02"
    static constexpr uint32_t kFactoryTemperature = 40 * 16;         // 40 degrees C in 1/16 steps

    explicit BoardInfo(Board &board);
    const char *name() const override { return "BoardInfo"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    uint32_t metadata(uint32_t entry) const { return entry < kMetadataEntries ? metadata_[entry] : 0; }
    // Board time in microseconds, the clock of the frame header's timestamp too.
    uint64_t timestamp() const;
    void setDeviceId(uint64_t id) { device_id_ = id; }

private:
    Board &board_;
    uint64_t device_id_ = 0;
    uint64_t latched_id_ = 0;
    uint32_t timestamp_hi_ = 0;
    uint32_t selector_ = 0;
    uint32_t metadata_[kMetadataEntries] = {};
};

}  // namespace zyemu
