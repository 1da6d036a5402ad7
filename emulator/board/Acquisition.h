// Acquisition control (registers 7, 25, 26, 30, 41, 42, 43) and the frames the
// board produces on its own while acquisition runs, timed by board time.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "board/AcquisitionFrame.h"
#include "board/Block.h"

namespace zyemu {

constexpr uint32_t kRegAcqControl = 7;
constexpr uint32_t kRegExposureMode = 25;
constexpr uint32_t kRegFrameCount = 26;
constexpr uint32_t kRegAcqArm = 30;
constexpr uint32_t kRegBurstCount = 41;
constexpr uint32_t kRegFramesLost = 42;
constexpr uint32_t kRegFramesUnderrun = 43;

constexpr uint32_t kAcqStart = 20;
constexpr uint32_t kAcqStopRequest = 48;
constexpr uint32_t kAcqForcedStop = 8;
constexpr uint32_t kAcqArmValue = 511;

// Register 7 state bits.
constexpr uint32_t kAcqRunningBit = 1u << 0;
constexpr uint32_t kAcqActiveAfterForceBit = 1u << 11;
constexpr uint32_t kAcqStopPendingBits = 7u << 12;

class BoardInfo;
class DmaEngine;
class IoUnit;

class Acquisition : public Block {
public:
    // A stop request completes once the frame in flight has drained, this long after it.
    static constexpr uint64_t kStopLatencyUs = 500;
    static constexpr uint64_t kUnlimitedRoundBytes = 8u << 20;

    explicit Acquisition(Board &board);
    const char *name() const override { return "Acquisition"; }
    void connect() override;
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;
    bool poke(uint32_t reg, uint32_t value) override;
    void advance(uint64_t now_us) override;
    bool timed() const override { return true; }
    uint64_t dueUs() const override;

    // An accepted trigger (from the trigger unit): a burst of frames, stamped now and
    // made at once in step mode, by the board thread in real time. The triggered
    // exposure modes (register 25 bits 2..3 non-zero) make frames only so.
    void trigger();
    // Writes a test frame into the next queued buffer; false when none is queued.
    bool deliverTestFrame();
    void setTestFrame(uint32_t payload_bytes, uint32_t seed);
    void usePatternSource(bool on) { pattern_only_ = on; }
    // Fault switches: the stop request never completes / the forced stop leaves bit 11 set.
    void setFaults(bool stuck_stop, bool stuck_active);

    bool running() const { return running_; }
    uint32_t framesProduced() const { return frame_number_; }
    uint32_t framesLost() const { return lost_; }
    uint32_t payloadBytes() { return source().payloadBytes(); }
    uint64_t framePeriodUs() { return period(); }

private:
    FrameSource &source();
    uint64_t period();
    // Unthrottled (no sensor timing): a frame whenever a buffer is queued.
    void advanceUnlimited(uint64_t now_us);
    uint32_t control() const;
    bool freeRunning() const;
    // One frame into the next queued buffer (its bytes), or one lost frame (0).
    size_t produce(uint64_t at_us, uint16_t flags);

    Board &board_;
    DmaEngine *dma_ = nullptr;
    const IoUnit *io_ = nullptr;
    const BoardInfo *info_ = nullptr;
    FrameSource *sensor_ = nullptr;
    const bool unlimited_;
    PatternSource placeholder_;
    std::vector<uint8_t> frame_;  // frames not made in place: grows to the largest once, then reused

    bool running_ = false;
    bool stop_pending_ = false;
    bool active_after_force_ = false;
    uint64_t stop_done_us_ = 0;
    uint64_t next_frame_us_ = 0;
    uint32_t exposure_mode_ = 0;
    uint32_t frame_count_ = 0;
    uint32_t arm_ = 0;
    uint32_t burst_ = 0;
    uint32_t lost_ = 0;
    uint32_t underrun_ = 0;
    uint32_t frame_number_ = 0;
    uint32_t frame_in_run_ = 0;
    struct Triggered {
        uint64_t at_us;
        uint32_t frames;
    };
    std::deque<Triggered> triggered_;  // real time: the bursts the board thread is to make

    uint32_t test_payload_ = 0;
    uint32_t test_seed_ = 0;
    bool pattern_only_ = false;
    bool stuck_stop_ = false;
    bool stuck_active_ = false;
};

}  // namespace zyemu
