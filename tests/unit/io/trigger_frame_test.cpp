// In trigger mode a line edge starts a frame that lands in a queued buffer.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "IoFixture.h"
#include "Machine.h"
#include "Portable.h"
#include "board/Acquisition.h"
#include "board/Board.h"
#include "board/IoUnit.h"

namespace {

// Queues one buffer, selects a triggered exposure mode and starts acquisition, then drives input
// lines and checks which frames result. Tests configure the trigger through the library's table,
// change lines through the emulator, and read the outcome from DMA status, trigger counts and the
// frame header in memory. SetUp leaves step mode on; the real-time test turns it off so that the
// board thread does the work. FreeRunning reuses the whole setup but clears the triggered exposure
// mode first.
class TriggerFrame : public IoTest {
protected:
    // Board time moves only when a test says, so a frame is made within the access that triggers it.
    void SetUp() override {
        IoTest::SetUp();
        ASSERT_EQ(zyemu_set_step_mode(1), 0);
        buffer_ = static_cast<uint8_t *>(port::alignedAlloc(4096, kBytes));
        ASSERT_NE(buffer_, nullptr);
        // Zeroed so that header bits checked later can only come from a written frame.
        std::memset(buffer_, 0, kBytes);
        ASSERT_EQ(AnnounceBuffer_PCIe_PLDA(&dctx_, buffer_, kBytes, nullptr, &handle_), ZY_STATUS_OK);
        ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(handle_)), ZY_STATUS_OK);
        // A triggered exposure mode: no frames at the free-running rate.
        ASSERT_EQ(dal_.SetReg(&dctx_, FPGA_REG_EXPOSURE_MODE, 1u << 2), ZY_STATUS_OK);
        ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    }
    void TearDown() override {
        if (handle_) {
            // The buffer is still queued if no frame took it, so the queue is emptied before the
            // buffer is revoked, and the memory is freed last.
            flushQueue();
            void *b = nullptr, *p = nullptr;
            EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&dctx_, handle_, &b, &p), ZY_STATUS_OK);
        }
        port::alignedFree(buffer_);
        // Step mode is set without naming a camera, so it is put back for whatever runs next.
        zyemu_set_step_mode(0);
        IoTest::TearDown();
    }
    zyemu_dma_status dma() {
        zyemu_dma_status s{};
        EXPECT_EQ(zyemu_get_dma_status(cam_, &s), 0);
        return s;
    }
    uint32_t landed() {
        zyemu_dma_status s = dma();
        // Counts a frame whether it was written or cut, so the tests do not depend on the image
        // fitting into the 1 MiB of buffer_.
        return s.frames_written + s.frames_cut;
    }

    static constexpr int32_t kBytes = 1 << 20;
    uint8_t *buffer_ = nullptr;
    void *handle_ = nullptr;
};

TEST_F(TriggerFrame, ARisingEdgeOnTheSourceLineStartsAFrame) {
    ASSERT_EQ(dma().acquiring, 1u);
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetTriggerSource, 2);
    set(sal_.SetTriggerActivation, 0);
    set(sal_.SetTriggerMode, 1);
    // Drives the line low first, so that the later 1 is a real rising edge.
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 0), 0);
    EXPECT_EQ(landed(), 0u);
    ASSERT_EQ(zyemu_set_line_input(cam_, 3, 1), 0);
    EXPECT_EQ(landed(), 0u) << "another line";
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 1), 0);
    EXPECT_EQ(landed(), 1u);
    EXPECT_EQ(dma().queued, 0u);
    uint16_t flags = 0;
    std::memcpy(&flags, buffer_ + 18, sizeof flags);
    EXPECT_NE(flags & 0x2, 0) << "the header marks a triggered frame";
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 0), 0);
    // The only buffer is used up by now, so a wrong second frame could fail to land; counting
    // produced frames does not rely on landing.
    EXPECT_EQ(dma().frames_produced, 1u) << "the falling edge starts nothing";
}

TEST_F(TriggerFrame, WithTriggerModeOffAnEdgeStartsNothing) {
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetTriggerSource, 2);
    set(sal_.SetTriggerMode, 0);
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 1), 0);
    EXPECT_EQ(dma().frames_produced, 0u);
}

TEST_F(TriggerFrame, OverlapOffRefusesATriggerWithinAFramePeriod) {
    set(sal_.SetTriggerSelector, 5);
    set(sal_.SetTriggerSource, 9);
    set(sal_.SetTriggerActivation, 2);
    set(sal_.SetTriggerOverlap, 0);
    set(sal_.SetTriggerMode, 1);
    // With activation 2 both edges trigger. The rise is accepted; the fall follows with no board
    // time passed and is dropped, giving 1 and 1. After the advance the next rise makes it 2 and
    // 1.
    ASSERT_EQ(zyemu_set_line_input(cam_, 9, 1), 0);
    ASSERT_EQ(zyemu_set_line_input(cam_, 9, 0), 0);
    uint32_t accepted = 0, dropped = 0;
    ASSERT_EQ(zyemu_get_trigger_counts(cam_, 5, &accepted, &dropped), 0);
    EXPECT_EQ(accepted, 1u);
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(dma().frames_produced, 1u);
    // A frame period later (at most a few seconds for any window) it is taken.
    ASSERT_EQ(zyemu_advance_us(10'000'000), 0);
    ASSERT_EQ(zyemu_set_line_input(cam_, 9, 1), 0);
    ASSERT_EQ(zyemu_get_trigger_counts(cam_, 5, &accepted, &dropped), 0);
    EXPECT_EQ(accepted, 2u);
    EXPECT_EQ(dropped, 1u);
}

// In real time the board thread makes a triggered frame, as it makes the
// free-running ones: the line change that triggered it returns before it is begun,
// and each trigger's frame carries that trigger's time.
TEST_F(TriggerFrame, InRealTimeTheBoardThreadMakesTheTriggeredFrames) {
    ASSERT_EQ(zyemu_set_step_mode(0), 0);
    uint8_t *second = static_cast<uint8_t *>(port::alignedAlloc(4096, kBytes));
    ASSERT_NE(second, nullptr);
    void *second_handle = nullptr;
    ASSERT_EQ(AnnounceBuffer_PCIe_PLDA(&dctx_, second, kBytes, nullptr, &second_handle), ZY_STATUS_OK);
    // Two triggers need two queued buffers, and SetUp supplied only one.
    ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(second_handle)), ZY_STATUS_OK);
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetTriggerSource, 2);
    set(sal_.SetTriggerActivation, 0);
    set(sal_.SetTriggerOverlap, 1);
    set(sal_.SetTriggerMode, 1);
    auto cam = zyemu::Machine::instance().camera(cam_);
    ASSERT_TRUE(cam);
    zyemu::Board &board = cam->board();
    {
        // Held across both edges, so the board thread cannot begin a frame until the block ends
        // and the zero count below is not a matter of timing.
        std::lock_guard<zyemu::BoardLock> g(board.lock());
        zyemu::IoUnit &io = *board.find<zyemu::IoUnit>();
        io.setLineInput(2, 1);
        plat::sleepMs(3);
        io.setLineInput(2, 0);
        io.setLineInput(2, 1);
        EXPECT_EQ(board.find<zyemu::Acquisition>()->framesProduced(), 0u) << "made on the triggering thread";
    }
    // Bounded: the board thread takes them up as soon as the lock is free.
    for (int i = 0; i < 2000 && landed() < 2; ++i) plat::sleepMs(1);
    EXPECT_EQ(landed(), 2u);
    uint16_t flags = 0;
    std::memcpy(&flags, buffer_ + 18, sizeof flags);
    EXPECT_NE(flags & 0x2, 0) << "the header marks a triggered frame";
    uint64_t stamps[2] = {};
    // buffer_ was queued before second, so it takes the first trigger's frame. The 64-bit time
    // sits at byte 8 of the header.
    std::memcpy(&stamps[0], buffer_ + 8, sizeof stamps[0]);
    std::memcpy(&stamps[1], second + 8, sizeof stamps[1]);
    // Both triggers precede both frames, so times taken when the frames are made could lie close
    // together. The bound is below the slept gap to leave some slack.
    EXPECT_GE(stamps[1], stamps[0] + 2000) << "the second trigger came 3 ms after the first";
    // The extra buffer must be revoked before its memory is freed; TearDown handles only buffer_.
    flushQueue();
    void *b = nullptr, *p = nullptr;
    EXPECT_EQ(RevokeBuffer_PCIe_PLDA(&dctx_, second_handle, &b, &p), ZY_STATUS_OK);
    port::alignedFree(second);
}

}  // namespace

namespace {

class FreeRunning : public TriggerFrame {};

TEST_F(FreeRunning, TriggerModeReplacesTheFreeRunningRate) {
    uint32_t mode = 0;
    ASSERT_EQ(dal_.GetReg(&dctx_, FPGA_REG_EXPOSURE_MODE, &mode), ZY_STATUS_OK);
    // SetUp wrote 1 << 2, which is 4; the mask clears bits 2 and 3 and keeps the other bits as
    // read.
    ASSERT_EQ(dal_.SetReg(&dctx_, FPGA_REG_EXPOSURE_MODE, mode & ~0xCu), ZY_STATUS_OK);  // free-running
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetTriggerSource, 2);
    set(sal_.SetTriggerActivation, 0);
    set(sal_.SetTriggerMode, 1);
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 0), 0);
    ASSERT_EQ(zyemu_advance_us(2000000), 0);
    EXPECT_EQ(landed(), 0u) << "no frame at the free-running rate while a trigger is in trigger mode";
    ASSERT_EQ(zyemu_set_line_input(cam_, 2, 1), 0);
    ASSERT_EQ(zyemu_advance_us(100000), 0);
    EXPECT_EQ(landed(), 1u);
}

}  // namespace
