#include "board/Acquisition.h"

#include <algorithm>
#include <memory>

#include "board/Board.h"
#include "board/BoardInfo.h"
#include "board/DmaEngine.h"
#include "board/IoUnit.h"

namespace zyemu {
namespace {

constexpr uint32_t kEnableBits = 0x3u;
// The two bits above the enable bits select the mode, and only mode 0 runs freely: exposure mode
// 0x3 does, 0x7 (mode 1) does not.
constexpr uint32_t kModeShift = 2;

BlockRegistrar registrar(order::kAcquisition, [](Board &b) { return std::make_unique<Acquisition>(b); });

}  // namespace

Acquisition::Acquisition(Board &board) : board_(board), unlimited_(board.config().unlimited) {
    board.claim({kRegAcqControl, "ACQ_CONTROL", Access::ReadWrite, 0, this});
    board.claim({kRegExposureMode, "EXPOSURE_MODE", Access::ReadWrite, 0, this});
    board.claim({kRegFrameCount, "FRAME_COUNT", Access::ReadWrite, 0, this});
    board.claim({kRegAcqArm, "ACQ_ARM", Access::WriteOnly, 0, this});
    board.claim({kRegBurstCount, "BURST_COUNT", Access::WriteOnly, 0, this});
    board.claim({kRegFramesLost, "FRAMES_LOST", Access::ReadOnly, 0, this});
    board.claim({kRegFramesUnderrun, "FRAMES_UNDERRUN", Access::ReadOnly, 0, this});
}

// A block that is not found stays null, and the code copes with each: without DMA frames are lost,
// without an I/O unit there is no trigger mode, without a sensor the placeholder supplies the
// picture.
void Acquisition::connect() {
    dma_ = board_.find<DmaEngine>();
    io_ = board_.find<IoUnit>();
    info_ = board_.find<BoardInfo>();
    sensor_ = board_.find<FrameSource>();
}

void Acquisition::reset() {
    running_ = stop_pending_ = active_after_force_ = false;
    stop_done_us_ = next_frame_us_ = 0;
    exposure_mode_ = frame_count_ = arm_ = burst_ = 0;
    lost_ = underrun_ = frame_number_ = frame_in_run_ = 0;
    test_payload_ = test_seed_ = 0;
    pattern_only_ = false;
    stuck_stop_ = stuck_active_ = false;
    triggered_.clear();
}

FrameSource &Acquisition::source() {
    FrameSource *s = pattern_only_ ? nullptr : sensor_;
    return s != nullptr ? *s : placeholder_;
}

uint64_t Acquisition::period() {
    // A period of 0 would divide by zero in advance() and keep its loop from moving on, so it
    // becomes 1 us.
    const uint64_t p = source().framePeriodUs();
    return p == 0 ? 1 : p;
}

uint32_t Acquisition::control() const {
    // After a stop request the running and pending bits are both set until the stop completes.
    return (running_ ? kAcqRunningBit : 0) | (stop_pending_ ? kAcqStopPendingBits : 0) |
           (active_after_force_ ? kAcqActiveAfterForceBit : 0);
}

bool Acquisition::freeRunning() const {
    // A trigger in trigger mode replaces the free-running rate: frames then start on its edges.
    if (io_ != nullptr && io_->triggerMode()) return false;
    return running_ && !stop_pending_ && (exposure_mode_ & kEnableBits) == kEnableBits &&
           (exposure_mode_ >> kModeShift & 0x3u) == 0;
}

uint32_t Acquisition::read(uint32_t reg) {
    switch (reg) {
    case kRegAcqControl: return control();
    case kRegExposureMode: return exposure_mode_;
    case kRegFrameCount: return frame_count_;
    case kRegFramesLost: return lost_;
    case kRegFramesUnderrun: return underrun_;
    default: return 0;  // 30 and 41 are write-only
    }
}

bool Acquisition::peek(uint32_t reg, uint32_t *value) {
    switch (reg) {
    case kRegAcqArm: *value = arm_; return true;
    case kRegBurstCount: *value = burst_; return true;
    default: *value = read(reg); return true;
    }
}

bool Acquisition::poke(uint32_t reg, uint32_t value) {
    switch (reg) {
    case kRegExposureMode: exposure_mode_ = value & 0xFu; break;
    case kRegFrameCount: frame_count_ = value; break;
    case kRegAcqArm: arm_ = value; break;
    case kRegBurstCount: burst_ = value; break;
    case kRegFramesLost: lost_ = value; break;
    case kRegFramesUnderrun: underrun_ = value; break;
    default: break;  // the control state is not a stored word
    }
    return true;
}

void Acquisition::write(uint32_t reg, uint32_t value) {
    const uint64_t now = board_.nowUs();
    switch (reg) {
    case kRegAcqControl:
        if (value == kAcqStart) {
            // Silicon starts only once armed with the full mask.
            if (arm_ != kAcqArmValue) {
                board_.refuse("start before the arm word 511 was written");
            } else if (!running_) {
                // A start during a run, even one with a stop pending, changes nothing. A new run
                // clears the loss counters and frame_in_run_, while frame_number_ goes on, and its
                // first frame is due one full period later.
                running_ = true;
                stop_pending_ = false;
                frame_in_run_ = 0;
                lost_ = underrun_ = 0;
                next_frame_us_ = now + period();
            }
        } else if (value == kAcqStopRequest) {
            // A repeated request does not push the end further away, since stop_done_us_ keeps its
            // first value.
            if (running_ && !stop_pending_) {
                stop_pending_ = true;
                stop_done_us_ = now + kStopLatencyUs;
            }
        } else if (value == kAcqForcedStop) {
            running_ = false;
            stop_pending_ = false;
            triggered_.clear();  // frames not begun are not made
            // The bit shows up only while the stuck-active fault is set; normally a forced stop
            // clears the whole control word.
            active_after_force_ = stuck_active_;
        } else {
            board_.refuse("control word is none of start 20, stop request 48, forced stop 8");
        }
        break;
    case kRegExposureMode: exposure_mode_ = value & 0xFu; break;
    case kRegFrameCount: frame_count_ = value; break;
    case kRegAcqArm: arm_ = value; break;
    case kRegBurstCount: burst_ = value; break;
    default: break;  // the read-only counters: the board counts such writes
    }
}

void Acquisition::advance(uint64_t now_us) {
    // Triggered before a stop request, they are made before it completes.
    if (!board_.deferring()) {
        for (; !triggered_.empty(); triggered_.pop_front())
            for (uint32_t i = 0; i < triggered_.front().frames; ++i)
                produce(triggered_.front().at_us, kFrameFlagTriggered);
    }
    // With the stuck-stop fault the stop stays pending and running_ stays set until a forced stop,
    // or until the fault is cleared.
    if (stop_pending_ && !stuck_stop_ && now_us >= stop_done_us_) {
        stop_pending_ = false;
        running_ = false;
    }
    if (!freeRunning()) {
        // Moved along while no free-running frames are made, so that resuming waits one period and
        // does not make up a backlog.
        next_frame_us_ = now_us + period();
        return;
    }
    if (unlimited_) {
        advanceUnlimited(now_us);
        return;
    }
    while (next_frame_us_ <= now_us) {
        // Frames are the board thread's work, never a register access's.
        if (board_.deferring()) return;
        const uint64_t period_us = period();
        if (dma_ == nullptr || dma_->queued() == 0) {
            // Nothing to write into: every frame due until now is lost, counted at once.
            const uint64_t due = (now_us - next_frame_us_) / period_us + 1;
            lost_ += static_cast<uint32_t>(due);
            frame_number_ += static_cast<uint32_t>(due);
            frame_in_run_ += static_cast<uint32_t>(due);
            next_frame_us_ += due * period_us;
            break;
        }
        produce(next_frame_us_, 0);
        next_frame_us_ += period_us;
    }
}

// A frame into every queued buffer; in real time at most kUnlimitedRoundBytes
// per round of the board thread, which comes back at once while buffers wait,
// so register accesses get their turn between rounds.
void Acquisition::advanceUnlimited(uint64_t now_us) {
    next_frame_us_ = now_us;
    if (board_.deferring()) return;
    const bool real = board_.realTime();
    uint64_t bytes = 0;
    while (dma_ != nullptr && dma_->queued() > 0 && (!real || bytes < kUnlimitedRoundBytes)) {
        bytes += produce(now_us, 0);
    }
}

// 0 asks for advance() at once and kNeverUs means nothing is timed. Unlimited mode without a
// queued buffer reports only a pending stop, so the board thread does not spin while it waits for
// buffers.
uint64_t Acquisition::dueUs() const {
    if (!triggered_.empty()) return 0;
    uint64_t due = stop_pending_ && !stuck_stop_ ? stop_done_us_ : kNeverUs;
    if (!freeRunning()) return due;
    if (unlimited_) return dma_ != nullptr && dma_->queued() > 0 ? 0 : due;
    return std::min(due, next_frame_us_);
}

void Acquisition::trigger() {
    // Triggers outside an enabled run, or after a stop request, are dropped without being counted
    // as lost.
    if (!running_ || stop_pending_ || (exposure_mode_ & kEnableBits) != kEnableBits) return;
    const uint32_t frames = burst_ == 0 ? 1 : burst_;
    // In real time the board thread makes them, as it makes the free-running
    // ones: never the thread whose register write or line change triggered.
    if (board_.realTime()) {
        // Keeps the time of the trigger, so the frame's timestamp does not depend on when the
        // board thread gets to it. All frames of a burst share that time.
        triggered_.push_back(Triggered{board_.nowUs(), frames});
        board_.wake();
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) produce(board_.nowUs(), kFrameFlagTriggered);
}

void Acquisition::setTestFrame(uint32_t payload_bytes, uint32_t seed) {
    test_payload_ = payload_bytes;
    test_seed_ = seed;
}

void Acquisition::setFaults(bool stuck_stop, bool stuck_active) {
    stuck_stop_ = stuck_stop;
    stuck_active_ = stuck_active;
    // Clearing the fault also clears the bit it left in the control word.
    if (!stuck_active) active_after_force_ = false;
}

// Works without a run. With no buffer queued it returns false and counts nothing, where produce()
// would count a lost frame.
bool Acquisition::deliverTestFrame() {
    if (dma_ == nullptr || dma_->queued() == 0) return false;
    produce(board_.nowUs(), kFrameFlagTest);
    return true;
}

size_t Acquisition::produce(uint64_t at_us, uint16_t flags) {
    ++frame_number_;
    ++frame_in_run_;
    if (dma_ == nullptr || dma_->queued() == 0) {
        ++lost_;
        return 0;
    }
    FrameSource &src = source();
    const bool test = (flags & kFrameFlagTest) != 0;
    const uint32_t payload = test && test_payload_ != 0 ? test_payload_ : src.payloadBytes();
    const size_t bytes = size_t{kFrameHeaderBytes} + payload;
    // Made straight into the buffer when its pieces take the frame whole; a
    // cut, faulted or scattered frame is made here and the engine writes what fits.
    uint8_t *out = nullptr;
    dma_->begin(bytes, &out);
    const bool in_place = out != nullptr;
    if (!in_place) {
        frame_.resize(bytes);
        out = frame_.data();
    }
    // The header carries the board timestamp of the frame's start (registers 34, 35).
    const uint64_t now = board_.nowUs();
    const uint64_t stamp = info_ != nullptr ? info_->timestamp() - (now - at_us) : at_us;
    FrameFields f{frame_number_, stamp,     src.bitsPerPixel(), payload,      flags,
                  lost_,         underrun_, exposure_mode_,     frame_in_run_};
    writeFrameHeader(info_, f, out);
    if (test)
        fillPattern(out + kFrameHeaderBytes, payload, test_seed_);
    else
        src.fill(out + kFrameHeaderBytes, payload, frame_number_);
    if (dma_->end(in_place ? nullptr : out) == DmaEngine::Outcome::Cut) ++underrun_;
    return bytes;
}

}  // namespace zyemu
