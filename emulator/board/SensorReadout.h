// The sensor's image as the FPGA reads it out: FPGA register 29 (the readout
// word ranges of the eight 640-column blocks, two sets) and the frame source
// that turns the sensor's window, exposure, gain and black level into 12-bit
// pixels. Pixel i of a frame (row-major over the window) occupies bits
// 12i..12i+11 of the little-endian payload: two pixels in three bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "board/Block.h"
#include "board/FrameSource.h"
#include "board/SensorClock.h"

namespace zyemu {

class ClockSynth;
class SensorEngine;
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
    void connect() override;
    void reset() override;
    void write(uint32_t reg, uint32_t value) override;

    uint32_t payloadBytes() const override;
    uint64_t framePeriodUs() const override;
    uint32_t bitsPerPixel() const override { return 12; }
    void fill(uint8_t *payload, size_t bytes, uint32_t frame) override;

    // set 0: the ranges that select the columns; set 1: the second set.
    Range range(uint32_t set, uint32_t block) const { return ranges_[set & 1][block & 7]; }
    SensorWindow window() const { return derived().window; }
    // Exposure time the sensor registers give at the present clock.
    double exposureUs() const { return derived().exposure_us; }
    double readoutUs() const { return derived().readout_us; }
    // Scenes made anew (a change of levels) and scene rows packed, since the board was made.
    uint64_t sceneBuilds() const { return scene_builds_; }
    uint64_t sceneRowsPacked() const { return scene_rows_packed_; }

private:
    struct Levels {
        bool ramp = false;
        int32_t dark = 256;    // pedestal plus black level
        int64_t scale_q8 = 0;  // signal of the brightest point, in 1/256 DN
        bool operator==(const Levels &o) const { return ramp == o.ramp && dark == o.dark && scale_q8 == o.scale_q8; }
    };
    // The scene's rows, packed as the payload is, for the levels they were
    // made for; a frame copies from them. A row's content depends on the
    // levels and its place in the row period only, so a window change packs
    // just the rows it reaches that no window reached before.
    struct Scene {
        Levels levels;
        bool valid = false;
        std::vector<uint8_t> rows_packed;  // natural scene: one period pair per row of the period
        std::vector<uint8_t> row_made;     // per row of the period: packed for these levels
        std::vector<uint8_t> ramp_packed;  // test image: two runs, from value 0 and from value 1
    };
    // What the registers give, made again only when the sensor's registers,
    // the ranges or the clock changed (asked on every register access).
    struct Derived {
        bool valid = false;
        const SensorModel *model = nullptr;
        uint64_t model_generation = 0;
        uint64_t ranges_generation = 0;
        SensorClock clock{};
        SensorWindow window;
        uint32_t payload = 0;
        double exposure_us = 0.0, readout_us = 0.0;
        uint64_t period_us = 1;
        Levels levels;
    };
    const Derived &derived() const;
    SensorWindow computeWindow() const;
    double computeExposureUs(double clock_period_us) const;
    double computeReadoutUs(const SensorWindow &w, double clock_period_us) const;
    Levels computeLevels(double exposure_us) const;
    void prepare(const Levels &l, const SensorWindow &w);
    SensorModel *model() const;
    bool isCmv() const;

    Board &board_;
    SensorEngine *engine_ = nullptr;
    const ClockSynth *clock_ = nullptr;
    Range ranges_[2][kBlocks];
    uint64_t ranges_generation_ = 0;
    mutable Derived derived_;
    Scene scene_;
    uint64_t scene_builds_ = 0, scene_rows_packed_ = 0;
    std::vector<uint8_t> last_row_;  // a frame's last row when it is cut short
};

}  // namespace zyemu
