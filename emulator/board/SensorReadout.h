// The sensor's image as the FPGA reads it out: FPGA register 29 (the readout
// word ranges of the eight 640-column blocks, two sets) and the frame source
// that turns the sensor's window, exposure, gain and black level into 12-bit
// pixels. Pixel i of a frame (row-major over the window) occupies bits
// 12i..12i+11 of the little-endian payload: two pixels in three bytes.
#pragma once

#include <cstdint>

#include "board/Block.h"
#include "board/FrameSource.h"

namespace zyemu {

class SensorModel;

struct SensorWindow {
    uint32_t x0 = 0, columns = 0;  // first column and column count (contiguous range)
    uint32_t y0 = 0, rows = 0;
};

class SensorReadout : public Block, public FrameSource {
public:
    static constexpr uint32_t kRegister = 29;
    static constexpr uint32_t kBlocks = 8;
    static constexpr uint32_t kBlockColumns = 640;
    static constexpr uint32_t kNoWord = 120;
    static constexpr uint32_t kCmvColumns = 5120, kCmvRows = 3840;
    static constexpr uint32_t k4096Columns = 4096, k4096Rows = 3072;

    struct Range {
        uint32_t first = 0, last = kNoWord;
    };

    explicit SensorReadout(Board &board);
    const char *name() const override { return "SensorReadout"; }
    void reset() override;
    void write(uint32_t reg, uint32_t value) override;

    uint32_t payloadBytes() const override;
    uint64_t framePeriodUs() const override;
    uint32_t bitsPerPixel() const override { return 12; }
    void fill(uint8_t *payload, size_t bytes, uint32_t frame) override;

    // set 0: the ranges that select the columns; set 1: the second set.
    Range range(uint32_t set, uint32_t block) const { return ranges_[set & 1][block & 7]; }
    SensorWindow window() const;
    // Exposure time the sensor registers give at the present clock.
    double exposureUs() const;
    double readoutUs() const;

private:
    struct Levels {
        bool ramp = false;
        double dark = 256.0;  // pedestal plus black level
        double scale = 0.0;   // signal of the brightest point
    };
    Levels levels() const;
    static uint16_t value(const Levels &l, uint32_t x, uint32_t y, double row, double column);
    SensorModel *model() const;
    bool isCmv() const;
    double clockPeriodUs() const;

    Board &board_;
    Range ranges_[2][kBlocks];
};

}  // namespace zyemu
