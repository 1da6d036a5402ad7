// A streamed frame holds the very bytes the sensor's fill gives for its frame
// number (rendered apart into a buffer of its own), laid down by the buffer's
// descriptors: whole when it fits, cut at the buffer's end, in the order of a
// scattered chain, and up to the piece a fault stops it at.
#include <cstring>
#include <new>
#include <string>

#include "SensorRig.h"

namespace {

// Streams a single frame into a paged host buffer and compares every byte of that buffer with a
// prediction. Each case sets a window, sizes the buffer for its placement, may edit the descriptor
// chain, and then runs acquisition for one frame time. The prediction starts as a copy of the
// patterned buffer and is overlaid with a separately rendered frame, so bytes that must stay
// untouched are checked as well. Descriptors can be edited only between announcing the buffer,
// which creates them, and queueing it.
constexpr size_t kPage = 4096;
// Size in bytes of one chain entry; its first 8 bytes hold the address of the page it points to.
constexpr size_t kDescriptor = 20;

// Whole and Scattered get a buffer larger than the frame, Cut gets about half of what it needs,
// and Faulted has room but a bad address in its third descriptor.
enum class Placement { Whole, Cut, Scattered, Faulted };

struct LandingCase {
    const char *name;
    uint32_t x, y, width, height;
    uint32_t test_image;
    Placement placement;
};

// Copies instead of casting, because entries are 20 bytes apart and descriptor 1 therefore starts
// at an offset that is not a multiple of 8.
uint64_t get64(const uint8_t *p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}
void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t word(const uint8_t *p, uint32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, p + 4 * n, 4);
    return v;
}

class LandedFrame : public SensorRig, public ::testing::WithParamInterface<LandingCase> {
protected:
    void SetUp() override {
        SensorRig::SetUp();
        openForFrames();
        ASSERT_EQ(sal_.SetFOT(&ctx_, 10), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetExposure(&ctx_, 1000), ZY_STATUS_OK);
    }
    void TearDown() override {
        // Must come before the base teardown, since revoking the buffer needs the camera still
        // open. Either pointer may be null if set-up or the test stopped early.
        closeFrames(buffer_, memory_);
        SensorRig::TearDown();
    }
    // From the full width, in an order that keeps every step within the rules.
    void window(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        ASSERT_EQ(sal_.SetHeight(&ctx_, h), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetY(&ctx_, y), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetWidth(&ctx_, w), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetX(&ctx_, x), ZY_STATUS_OK);
    }
    // The start of the chain is read from the buffer's record, so this is valid only once
    // AnnounceBuffer has filled buffer_.
    uint8_t *descriptor(size_t i) {
        auto *rec = static_cast<DAL_PCIe_Buffer *>(buffer_);
        return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(get64(rec->alloc_result))) + i * kDescriptor;
    }

    uint8_t *memory_ = nullptr;
    void *buffer_ = nullptr;
};

TEST_P(LandedFrame, BufferHoldsTheRenderedFrameWhereItsDescriptorsPointIt) {
    const LandingCase &c = GetParam();
    window(c.x, c.y, c.width, c.height);
    ASSERT_EQ(sal_.SetTestImage(&ctx_, c.test_image), ZY_STATUS_OK);
    zyemu_frame_info info{};
    ASSERT_EQ(zyemu_get_frame_info(cam_, &info), 0);
    // A failed assertion in window() leaves only that helper, so the size is confirmed here before
    // anything is computed from it.
    ASSERT_EQ(info.columns, c.width);
    ASSERT_EQ(info.rows, c.height);
    const size_t frame_bytes = ZY_IMAGE_HEADER_SIZE + size_t{info.payload_bytes};
    // For 320 x 100 the frame is 128 + 48000 = 48128 bytes. Cut gives 6 pages, 24576 bytes; the
    // others get 12 pages plus a spare one that shows any write past the end.
    const size_t pages = c.placement == Placement::Cut ? (frame_bytes / 2 + kPage - 1) / kPage
                                                       : (frame_bytes + kPage - 1) / kPage + 1;
    ASSERT_GE(pages, 4u) << "the chain cases need a few pages";
    const size_t bytes = pages * kPage;
    memory_ = static_cast<uint8_t *>(::operator new(bytes, std::align_val_t(kPage)));
    std::memset(memory_, 0xEE, bytes);
    ASSERT_EQ(dal_.AnnounceBuffer(&dctx_, memory_, static_cast<int32_t>(bytes), nullptr, &buffer_), ZY_STATUS_OK);

    // page_of[i]: the buffer page descriptor i points to; pieces from `stop` on are never written.
    std::vector<size_t> page_of(pages);
    for (size_t i = 0; i < pages; ++i) page_of[i] = i;
    size_t stop = pages;
    if (c.placement == Placement::Scattered) {
        uint8_t tmp[8];
        // Only the addresses change places, the other 12 bytes of each entry stay. The frame's
        // second page then lands in buffer page 2 and its third in page 1.
        std::memcpy(tmp, descriptor(1), 8);
        std::memcpy(descriptor(1), descriptor(2), 8);
        std::memcpy(descriptor(2), tmp, 8);
        std::swap(page_of[1], page_of[2]);
    } else if (c.placement == Placement::Faulted) {
        put64(descriptor(2), get64(descriptor(2)) + kPage);  // the unmapped page after it
        stop = 2;
    }
    std::vector<uint8_t> expected(memory_, memory_ + bytes);

    ASSERT_EQ(sal_.QueueBuffer(&ctx_, static_cast<DAL_PCIe_Buffer *>(buffer_)), ZY_STATUS_OK);
    ASSERT_EQ(sal_.StartAcquisition(&ctx_), ZY_STATUS_OK);
    // Exactly one frame period, then the stop below, gives the single frame that the counters
    // expect.
    ASSERT_EQ(zyemu_advance_us(info.frame_period_us), 0);
    ASSERT_EQ(SAL_SetFPGARegister(&ctx_, FPGA_REG_EXPOSURE_MODE, 0), ZY_STATUS_OK);
    zyemu_dma_status dma{};
    ASSERT_EQ(zyemu_get_dma_status(cam_, &dma), 0);
    EXPECT_EQ(dma.frames_written, c.placement == Placement::Whole || c.placement == Placement::Scattered ? 1u : 0u);
    EXPECT_EQ(dma.frames_cut, c.placement == Placement::Cut ? 1u : 0u);
    EXPECT_EQ(dma.frames_faulted, c.placement == Placement::Faulted ? 1u : 0u);

    // The header is the board's (checked by its fields); the payload the fill's for that frame number.
    const uint8_t *header = memory_ + page_of[0] * kPage;
    EXPECT_EQ(word(header, 5), info.payload_bytes);
    EXPECT_EQ(word(header, 16), 0x5A594844u);
    std::vector<uint8_t> frame(frame_bytes);
    // The header is taken from the landed buffer itself, so the byte comparison cannot find a
    // fault in it; only the word checks above test it.
    std::memcpy(frame.data(), header, ZY_IMAGE_HEADER_SIZE);
    // The scene drifts between frames, so the rendering must use the frame number found in the
    // landed header.
    ASSERT_EQ(zyemu_render_frame(cam_, word(header, 0), frame.data() + ZY_IMAGE_HEADER_SIZE, info.payload_bytes), 0);
    // Ends at the fault or the buffer's end, or when the frame runs out. In the 48128-byte frame
    // the last piece is 3072 bytes, and the rest of that page must keep its pattern.
    for (size_t i = 0; i < stop && i * kPage < frame_bytes; ++i) {
        const size_t n = std::min(kPage, frame_bytes - i * kPage);
        std::memcpy(expected.data() + page_of[i] * kPage, frame.data() + i * kPage, n);
    }
    // The value `bytes` stands for no difference; a search is used so that a failure reports the
    // position.
    size_t first_difference = bytes;
    for (size_t i = 0; i < bytes && first_difference == bytes; ++i)
        if (memory_[i] != expected[i]) first_difference = i;
    EXPECT_EQ(first_difference, bytes) << "first byte that differs, of " << bytes;
}

constexpr uint32_t kRamp = 1;
// A new window must keep x + width within 5120 and y + height within 3840, and still give at least
// 4 pages when cut.
const LandingCase kCases[] = {
    {"FullFrameWhole", 0, 0, 5120, 3840, 0, Placement::Whole},
    {"FullFrameRampScattered", 0, 0, 5120, 3840, kRamp, Placement::Scattered},
    {"SquareWhole", 16, 7, 2048, 2048, 0, Placement::Whole},
    {"SquareRampWhole", 16, 7, 2048, 2048, kRamp, Placement::Whole},
    {"SquareCut", 16, 7, 2048, 2048, 0, Placement::Cut},
    {"SquareRampFaulted", 16, 7, 2048, 2048, kRamp, Placement::Faulted},
    {"SmallWhole", 640, 101, 320, 100, 0, Placement::Whole},
    {"SmallRampWhole", 640, 101, 320, 100, kRamp, Placement::Whole},
    {"SmallScattered", 640, 101, 320, 100, 0, Placement::Scattered},
    {"SmallRampCut", 640, 101, 320, 100, kRamp, Placement::Cut},
    {"SmallFaulted", 640, 101, 320, 100, 0, Placement::Faulted},
    {"WideBandWhole", 1008, 1000, 4096, 64, 0, Placement::Whole},
    {"WideBandRampCut", 1008, 1000, 4096, 64, kRamp, Placement::Cut},
    {"WideBandRampScattered", 1008, 1000, 4096, 64, kRamp, Placement::Scattered},
    {"LastRowsFaulted", 2048, 3584, 3072, 256, 0, Placement::Faulted},
    {"LastRowsRampWhole", 2048, 3584, 3072, 256, kRamp, Placement::Whole},
};

// The case name becomes part of the test name, so it has to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Windows, LandedFrame, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LandingCase> &i) { return std::string(i.param.name); });

}  // namespace
