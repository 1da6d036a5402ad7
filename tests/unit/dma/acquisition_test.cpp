// The board's acquisition on its own clock, in step mode: frames at the source's
// rate into the queued buffers, the header, start and stop, lost and cut frames.
#include <gtest/gtest.h>

#include <vector>

#include "DmaFixture.h"

namespace {

// n counts 32-bit words, so word 5 is bytes 20 to 23. The copy avoids reading a byte buffer
// through a wider pointer.
uint32_t word(const uint8_t *frame, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, frame + 4 * n, 4);
    return v;
}
// Unlike word(), this takes a byte offset: half(f, 6) is the upper half of word 1 on a
// little-endian host.
uint16_t half(const uint8_t *frame, uint32_t byte) {
    uint16_t v = 0;
    std::memcpy(&v, frame + byte, 2);
    return v;
}

class Acquisition : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        ASSERT_EQ(zyemu_set_step_mode(1), 0);
        ASSERT_EQ(zyemu_set_pattern_frames(cam_, 1), 0);
        registerEvent(1);
        registerEvent(2);
        // Size and period depend on the frame source, so they are read after the pattern source is
        // switched on. A test that switches it off has to read the status again.
        const zyemu_dma_status s = status();
        period_ = s.frame_period_us;
        frame_bytes_ = ZY_IMAGE_HEADER_SIZE + s.payload_bytes;
        ASSERT_GT(period_, 0u);
    }
    void announceBuffers(uint32_t n, size_t bytes) {
        for (uint32_t i = 0; i < n; ++i) {
            // handles_[i] belongs to mem_[i]. The memory is a member of the fixture because it has
            // to outlive the revokes in TearDown.
            mem_.push_back(std::make_unique<GuardedMemory>(bytes));
            handles_.push_back(announce(mem_.back()->data(), static_cast<int32_t>(bytes)));
        }
    }
    void set(uint32_t reg, uint32_t value) { ASSERT_EQ(SetReg_PCIe_PLDA(&ctx_, reg, value), ZY_STATUS_OK); }
    uint32_t get(uint32_t reg) {
        uint32_t v = 0;
        EXPECT_EQ(GetReg_PCIe_PLDA(&ctx_, reg, &v), ZY_STATUS_OK);
        return v;
    }
    // What the board entry of the sensor layer writes to start.
    void start(uint32_t mode = 0) {
        set(30, 511);
        set(25, mode * 4);
        set(25, mode * 4 + 3);
        set(7, 20);
    }
    // In step mode the board's clock moves by these calls, which lets the tests check a deadline
    // to the microsecond.
    void advance(uint64_t us) { ASSERT_EQ(zyemu_advance_us(us), 0); }
    uint32_t produced() { return status().frames_produced; }
    uint32_t protocolErrors() {
        zyemu_counters c{};
        EXPECT_EQ(zyemu_get_counters(cam_, &c), 0);
        return c.protocol_errors;
    }

    uint64_t period_ = 0;
    size_t frame_bytes_ = 0;
    std::vector<std::unique_ptr<GuardedMemory>> mem_;
    std::vector<void *> handles_;
};

TEST_F(Acquisition, FramesComeAtTheSourceRateIntoQueuedBuffers) {
    announceBuffers(3, frame_bytes_);
    for (void *h : handles_) queue(h);
    start();
    EXPECT_EQ(get(7) & 1u, 1u);
    // One microsecond short of the period nothing may exist yet; the next microsecond completes
    // the frame.
    advance(period_ - 1);
    EXPECT_EQ(produced(), 0u);
    advance(1);
    EXPECT_EQ(produced(), 1u);
    EXPECT_EQ(pending(), 1u);
    advance(2 * period_);
    EXPECT_EQ(produced(), 3u);
    EXPECT_EQ(drainCompletions(), 3u);
    // The fixture registered type 1 and type 2; whole frames are counted in events[0], and cut
    // ones in events[1].
    EXPECT_EQ(getInfo(&data_->events[0], 1), 3u);

    // Header: frame numbers and timestamps one period apart, payload size, layout words.
    const uint8_t *first = mem_[0]->data();
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t *f = mem_[i]->data();
        // The first frame number is not assumed to be 0, so numbers and timestamps are compared
        // relative to the first frame. The third frame must be 2 higher and two periods later.
        EXPECT_EQ(word(f, 0), word(first, 0) + i) << i;
        const uint64_t ts = uint64_t{word(f, 3)} << 32 | word(f, 2);
        const uint64_t ts0 = uint64_t{word(first, 3)} << 32 | word(first, 2);
        EXPECT_EQ(ts - ts0, i * period_) << i;
        // The payload size in word 5 leaves out the header.
        EXPECT_EQ(word(f, 5), frame_bytes_ - ZY_IMAGE_HEADER_SIZE) << i;
        EXPECT_EQ(half(f, 4), 1u);
        EXPECT_EQ(half(f, 16), ZY_IMAGE_HEADER_SIZE);
        EXPECT_EQ(half(f, 18), 0u);
        // Word 15 is checked as an absolute value: it counts this run's frames from 1.
        EXPECT_EQ(word(f, 15), i + 1) << i;
        EXPECT_EQ(word(f, 16), 0x5A594844u);
        EXPECT_TRUE(mem_[i]->guardsIntact());
    }
    EXPECT_NE(half(first, 6), 0u);  // bits per pixel
}

TEST_F(Acquisition, FramesWithoutABufferAreCountedLost) {
    announceBuffers(1, frame_bytes_);
    queue(handles_[0]);
    start();
    // A queued buffer takes one frame. Of six frames the first lands and the other five find no
    // buffer, and register 42 and the status must agree on that.
    advance(period_ * 6);
    EXPECT_EQ(produced(), 6u);
    EXPECT_EQ(get(42), 5u);
    EXPECT_EQ(status().frames_lost, 5u);
    EXPECT_EQ(drainCompletions(), 1u);
    // The next frame after a queue lands, and its header carries the lost count.
    queue(handles_[0]);
    advance(period_);
    EXPECT_EQ(word(mem_[0]->data(), 6), 5u);
    EXPECT_EQ(get(42), 5u);
}

TEST_F(Acquisition, FrameLargerThanItsBufferIsCutAndCountedAsUnderrun) {
    // The buffer is smaller than one frame, header included. The frame still completes, but it is
    // reported on events[1], and the guards show that the rest was not written past the end.
    announceBuffers(1, 4096);
    queue(handles_[0]);
    start();
    advance(period_);
    EXPECT_EQ(get(43), 1u);
    EXPECT_EQ(status().frames_cut, 1u);
    EXPECT_EQ(drainCompletions(), 1u);
    EXPECT_EQ(getInfo(&data_->events[1], 1), 1u);
    EXPECT_TRUE(mem_[0]->guardsIntact());
}

TEST_F(Acquisition, StopRequestIsPendingUntilTheFrameHasDrained) {
    // The buffer is announced but not queued until the stop is over, so a frame produced later
    // could not be blamed on a missing buffer.
    announceBuffers(1, frame_bytes_);
    start();
    set(7, 48);
    EXPECT_EQ(get(7) & 0x7000u, 0x7000u);
    // The stop takes 500 microseconds here: at 499 at least one of bits 12 to 14 is still set, and
    // one microsecond later the whole register reads 0.
    advance(499);
    EXPECT_NE(get(7) & 0x7000u, 0u);
    advance(1);
    EXPECT_EQ(get(7), 0u);
    // A buffer queued after the stop must not restart anything, even with three periods of time to
    // fill it.
    queue(handles_[0]);
    advance(period_ * 3);
    EXPECT_EQ(produced(), 0u);
    EXPECT_EQ(status().acquiring, 0u);
}

// One combination of injected faults with the values register 7 must show after each of the two
// stop steps.
struct StopFaultCase {
    const char *name;
    int stuck_stop;
    int stuck_active;
    uint32_t after_request;  // bits 12..14 long after the stop request
    uint32_t after_force;    // register 7 after the forced stop
};

class StopFaults : public Acquisition, public ::testing::WithParamInterface<StopFaultCase> {};

TEST_P(StopFaults, ForcedStopEndsAStuckStop) {
    const StopFaultCase &c = GetParam();
    ASSERT_EQ(zyemu_set_acquisition_faults(cam_, c.stuck_stop, c.stuck_active), 0);
    start();
    set(7, 48);
    // Far longer than the 500 microseconds a normal stop needs, so bits that are still set are
    // stuck and not merely pending.
    advance(1000000);
    EXPECT_EQ(get(7) & 0x7000u, c.after_request);
    set(7, 8);
    // The forced stop clears the pending bits in all three cases. With the stuck active fault bit
    // 11 remains, giving 0x800, although the status already says that acquisition is over.
    EXPECT_EQ(get(7), c.after_force);
    EXPECT_EQ(status().acquiring, 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, StopFaults,
                         ::testing::Values(StopFaultCase{"None", 0, 0, 0, 0},
                                           StopFaultCase{"StuckStop", 1, 0, 0x7000, 0},
                                           StopFaultCase{"StuckStopAndActive", 1, 1, 0x7000, 1u << 11}),
                         [](const ::testing::TestParamInfo<StopFaultCase> &i) { return std::string(i.param.name); });

TEST_F(Acquisition, StartNeedsTheArmMaskAndTheEnableBits) {
    announceBuffers(1, frame_bytes_);
    queue(handles_[0]);
    // Taken as a baseline, so the check below sees just the one error that the unarmed start adds.
    const uint32_t errors = protocolErrors();
    set(25, 3);
    set(7, 20);  // not armed
    EXPECT_EQ(protocolErrors(), errors + 1);
    EXPECT_EQ(get(7), 0u);
    set(30, 511);
    set(25, 0);  // enable bits clear
    set(7, 20);
    // Armed but not enabled: the start gives no frames. Setting the enable bits afterwards is
    // enough to get them, without a second start command.
    advance(period_ * 2);
    EXPECT_EQ(produced(), 0u);
    set(25, 3);
    advance(period_);
    EXPECT_EQ(produced(), 1u);
}

TEST_F(Acquisition, TriggeredModeMakesABurstPerTrigger) {
    // Three buffers serve the burst and the fourth is left for the free-running frame at the end.
    announceBuffers(4, frame_bytes_);
    for (void *h : handles_) queue(h);
    set(41, 3);
    start(1);
    // In triggered mode time alone produces nothing, even with buffers queued.
    advance(period_ * 5);
    EXPECT_EQ(produced(), 0u);
    ASSERT_EQ(zyemu_trigger(cam_), 0);
    // The trigger delivers its three frames at once, without any advance of the clock.
    EXPECT_EQ(produced(), 3u);
    EXPECT_EQ(half(mem_[2]->data(), 18), 2u);  // the triggered flag
    EXPECT_EQ(word(mem_[2]->data(), 14), 4u + 3u);
    EXPECT_EQ(drainCompletions(), 3u);
    // Back to the free-running mode: frames at the rate again.
    set(25, 3);
    advance(period_);
    // 3 frames from the burst plus 1 from the clock.
    EXPECT_EQ(produced(), 4u);
}

TEST_F(Acquisition, HeaderCarriesTheMetadataEntriesAndTheBoardTimestamp) {
    announceBuffers(1, frame_bytes_);
    queue(handles_[0]);
    // Entry 44 selects and 45 writes, so the pair has to stay in this order. The list mixes
    // entries that reach the header with 13 and 20, which must not.
    for (uint32_t n : {7u, 9u, 12u, 24u, 31u, 13u, 20u}) {
        set(44, n);
        set(45, 0x1000u + n);
    }
    start();
    advance(period_);
    const uint8_t *f = mem_[0]->data();
    for (uint32_t n : {7u, 9u, 12u, 24u, 31u}) EXPECT_EQ(word(f, n), 0x1000u + n) << n;
    // Entry 8 lies in the range that reaches the header but was not written, so it reads 0.
    EXPECT_EQ(word(f, 8), 0u);
    // Entries outside 7..12 and 24..31 stay out of the header.
    EXPECT_NE(word(f, 13), 0x1000u + 13);
    EXPECT_NE(word(f, 20), 0x1000u + 20);
    const uint64_t stamp = uint64_t{word(f, 3)} << 32 | word(f, 2);
    // The two halves come from separate reads. They fit together because the clock stands still
    // between them.
    const uint32_t lo = get(34);
    const uint64_t now = uint64_t{get(35)} << 32 | lo;
    EXPECT_EQ(stamp, now);  // step mode: no time passed since the frame
}

TEST_F(Acquisition, RegisterAccessKinds) {
    set(26, 7);
    EXPECT_EQ(get(26), 7u);
    set(25, 0xB);
    EXPECT_EQ(get(25), 0xBu);
    set(30, 511);
    set(41, 9);
    EXPECT_EQ(get(30), 0u);  // write-only
    EXPECT_EQ(get(41), 0u);
    uint32_t v = 0;
    // The front-door read gives 0 for register 41, so the back door is needed to show that the 9
    // was stored.
    ASSERT_EQ(zyemu_fpga_read(cam_, 41, &v), 0);
    EXPECT_EQ(v, 9u);
    zyemu_counters before{};
    ASSERT_EQ(zyemu_get_counters(cam_, &before), 0);
    set(42, 1);  // read-only counters
    set(43, 1);
    set(7, 99);  // no such command
    zyemu_counters after{};
    ASSERT_EQ(zyemu_get_counters(cam_, &after), 0);
    // The writes to 42 and 43 are ignored and counted as such; the unknown command in register 7
    // counts as a protocol error instead.
    EXPECT_EQ(after.ignored_writes, before.ignored_writes + 2);
    EXPECT_EQ(after.protocol_errors, before.protocol_errors + 1);
    EXPECT_EQ(get(42), 0u);
    EXPECT_EQ(get(43), 0u);
    // The back door sets the counters for tests of their readers.
    ASSERT_EQ(zyemu_fpga_write(cam_, 42, 12), 0);
    EXPECT_EQ(get(42), 12u);
}

TEST_F(Acquisition, SensorModelGivesTheFrameSizeAndRate) {
    // From here period_ and frame_bytes_ no longer apply, since SetUp read them for the pattern
    // source. The test uses the fresh status for buffer size and timing.
    ASSERT_EQ(zyemu_set_pattern_frames(cam_, 0), 0);
    const zyemu_dma_status s = status();
    EXPECT_NE(s.payload_bytes, 256u * 64u);
    EXPECT_NE(s.frame_period_us, 33333u);
    announceBuffers(1, ZY_IMAGE_HEADER_SIZE + size_t{s.payload_bytes});
    queue(handles_[0]);
    start();
    advance(s.frame_period_us);
    EXPECT_EQ(status().frames_written, 1u);
    EXPECT_EQ(word(mem_[0]->data(), 5), s.payload_bytes);
    EXPECT_EQ(half(mem_[0]->data(), 6), 12u);
    EXPECT_TRUE(mem_[0]->guardsIntact());
}

TEST_F(Acquisition, PatternSourcePayload) {
    announceBuffers(1, frame_bytes_);
    queue(handles_[0]);
    start();
    advance(period_);
    const uint8_t *f = mem_[0]->data();
    const uint32_t frame = word(f, 0);
    // The shifted terms keep the pattern from repeating every 256 bytes, so a displaced page
    // shows. For frame 0, byte 0 is 0 but byte 256 is 256 + 1 = 257, cut to 1. Without p >> 16 it
    // would repeat after 65536 bytes.
    for (size_t p = 0; p < frame_bytes_ - ZY_IMAGE_HEADER_SIZE; ++p)
        ASSERT_EQ(f[ZY_IMAGE_HEADER_SIZE + p], static_cast<uint8_t>(frame + p + (p >> 8) + (p >> 16))) << p;
}

}  // namespace
