// A frame as an application receives it: window and exposure set through the
// CMV20000 model, acquisition started through the board entry, the frame DMAed
// into a queued buffer behind its header.
#include <cstring>
#include <memory>
#include <new>

#include "SensorRig.h"

namespace {

uint32_t word(const uint8_t *p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p + 4 * n, 4);
    return v;
}

class Streaming : public SensorRig {
protected:
    static constexpr size_t kBytes = 64 * 4096;

    void SetUp() override {
        SensorRig::SetUp();
        openForFrames();
        // 320 x 100 at (640, 101): 48000 payload bytes.
        ASSERT_EQ(sal_.SetHeight(&ctx_, 100), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetY(&ctx_, 101), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetWidth(&ctx_, 320), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetX(&ctx_, 640), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetFOT(&ctx_, 10), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
        memory_ = static_cast<uint8_t *>(::operator new(kBytes, std::align_val_t(4096)));
        std::memset(memory_, 0xEE, kBytes);
        ASSERT_EQ(dal_.AnnounceBuffer(&dctx_, memory_, static_cast<int32_t>(kBytes), nullptr, &buffer_), ZY_STATUS_OK);
    }
    void TearDown() override {
        closeFrames(buffer_, memory_);
        SensorRig::TearDown();
    }
    // Queues the buffer, runs acquisition for one frame time and stops it.
    void oneFrame() {
        ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(buffer_)), ZY_STATUS_OK);
        ASSERT_EQ(dal_.QueueBuffer(&dctx_, buffer_), ZY_STATUS_OK);
        ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
        zyemu_frame_info f{};
        ASSERT_EQ(zyemu_get_frame_info(cam_, &f), 0);
        ASSERT_EQ(zyemu_advance_us(f.frame_period_us), 0);
        ASSERT_EQ(SAL_SetFPGARegister(&ctx_, FPGA_REG_EXPOSURE_MODE, 0), ZY_STATUS_OK);
    }
    std::vector<uint8_t> rendered(uint32_t frame) {
        std::vector<uint8_t> out(48000);
        EXPECT_EQ(zyemu_render_frame(cam_, frame, out.data(), static_cast<uint32_t>(out.size())), 0);
        return out;
    }

    uint8_t *memory_ = nullptr;
    void *buffer_ = nullptr;
};

TEST_F(Streaming, BufferHoldsTheHeaderAndTheSensorsFrame) {
    oneFrame();
    EXPECT_EQ(word(memory_, 5), 48000u);     // payload bytes
    EXPECT_EQ(word(memory_, 1) >> 16, 12u);  // bits per pixel
    EXPECT_EQ(word(memory_, 8), 320u);       // metadata entries 8..11: the window
    EXPECT_EQ(word(memory_, 9), 100u);
    EXPECT_EQ(word(memory_, 10), 640u);
    EXPECT_EQ(word(memory_, 11), 101u);
    const uint32_t frame = word(memory_, 0);
    const auto expected = rendered(frame);
    EXPECT_EQ(std::memcmp(memory_ + 128, expected.data(), expected.size()), 0);
    EXPECT_EQ(memory_[128 + 48000], 0xEE);  // nothing beyond the frame
}

TEST_F(Streaming, TestImageArrivesAsTheRamp) {
    ASSERT_EQ(sal_.SetTestImage(&ctx_, 1), ZY_STATUS_OK);
    oneFrame();
    const uint8_t *p = memory_ + 128;
    // The first two pixels of line 0: (640 + 101) and (641 + 101), two in three bytes.
    const uint32_t p0 = p[0] | ((p[1] & 0xFu) << 8), p1 = (p[1] >> 4) | (p[2] << 4);
    EXPECT_EQ(p0, 741u);
    EXPECT_EQ(p1, 742u);
    EXPECT_EQ(std::memcmp(p, rendered(word(memory_, 0)).data(), 48000), 0);
}

}  // namespace
