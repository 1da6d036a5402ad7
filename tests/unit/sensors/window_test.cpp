// The CMV20000 model's window: the setters' rules and messages, and what an
// accepted window writes (sensor registers, readout ranges, metadata entries).
#include "DebugLines.h"
#include "SensorRig.h"

namespace {

// Starts its tests from the sensor defaults, which are the full window: 5120 columns, 3840 lines,
// both offsets zero. A test that wants an offset must therefore shrink the width or height first.
class Window : public SensorRig {
protected:
    // The base set-up runs first, then the model is opened, and the defaults go in last. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        SensorRig::SetUp();
        open(ZYEMU_SENSOR_CMV20000);
        ASSERT_EQ(sal_.InitSensorDefaults(&ctx_), ZY_STATUS_OK);
    }
    // Asks the emulator for the range it decoded from the register writes, so a test sees the
    // board's view and not the SAL's. The first position is returned, the last one goes through
    // the pointer.
    uint32_t range(uint32_t set, uint32_t block, uint32_t *last) {
        uint32_t first = 0;
        EXPECT_EQ(zyemu_get_readout_range(cam_, set, block, &first, last), 0);
        return first;
    }
    zyemu_frame_info frame() {
        zyemu_frame_info f{};
        EXPECT_EQ(zyemu_get_frame_info(cam_, &f), 0);
        return f;
    }
};

// One SetWidth call and the state it is made in. The height is set before it because the width
// rule depends on the amount of data in the whole window.
struct WidthCase {
    uint32_t height, offset_x, width, status;
    const char *message;  // the whole line, or "" for none
};

class WidthRule : public Window, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthRule, IsApplied) {
    const WidthCase &c = GetParam();
    ASSERT_EQ(sal_.SetHeight(&ctx_, c.height), ZY_STATUS_OK);
    // An offset does not fit beside the default 5120 columns, so the width first goes down to 16.
    // With offset 5104 that gives 16 + 5104 = 5120, just inside the limit.
    if (c.offset_x != 0) {
        ASSERT_EQ(sal_.SetWidth(&ctx_, 16), ZY_STATUS_OK);
        ASSERT_EQ(sal_.SetOffsetX(&ctx_, c.offset_x), ZY_STATUS_OK);
    }
    uint32_t before = 0;
    ASSERT_EQ(sal_.GetWidth(&ctx_, &before), ZY_STATUS_OK);
    // Drops the accesses made while preparing the case, so that the next trace() holds those of
    // the tested SetWidth alone.
    trace();
    DebugLines log;
    EXPECT_EQ(sal_.SetWidth(&ctx_, c.width), c.status);
    uint32_t w = 0;
    ASSERT_EQ(sal_.GetWidth(&ctx_, &w), ZY_STATUS_OK);
    const bool ok = c.status == ZY_STATUS_OK;
    // A refused call has to leave the old width in place: 5120, or 16 in the cases with an offset.
    EXPECT_EQ(w, ok ? c.width : before);
    EXPECT_EQ(!trace().empty(), ok);  // a refused width writes nothing
    if (*c.message) {
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.message});
    } else {
        EXPECT_TRUE(log.lines().empty());
    }
}

// At 12 bits a pixel, 5104 * 2 pixels are 122496 bits, or 119.625 transfers of 1024, and are
// refused; 4992 * 2 give exactly 117. Offset 5104 leaves room for 16 columns, not 32. The last
// three are refused without a line: 8 and 24 are not multiples of 16, and 5136 is above 5120.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidthRule,
    ::testing::Values(
        WidthCase{3840, 0, 5120, ZY_STATUS_OK, ""},
        WidthCase{
            2, 0, 5104, ZY_STATUS_REQUEST_FAILED,
            "zyApi: SAL_CMV20000_SetWidth error: total number of data is not divisible by 1024bit (w:5104,h:2)\n"},
        WidthCase{2, 0, 4992, ZY_STATUS_OK, ""}, WidthCase{3840, 5104, 16, ZY_STATUS_OK, ""},
        WidthCase{
            3840, 5104, 32, ZY_STATUS_REQUEST_FAILED,
            "zyApi: SAL_CMV20000_SetWidth error: width + offset_x is higher than width_max (w:32,offset_width:5104)\n"},
        WidthCase{3840, 0, 8, ZY_STATUS_REQUEST_FAILED, ""}, WidthCase{3840, 0, 5136, ZY_STATUS_REQUEST_FAILED, ""},
        WidthCase{3840, 0, 24, ZY_STATUS_REQUEST_FAILED, ""}),
    [](const ::testing::TestParamInfo<WidthCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(Window, OffsetsAndHeights) {
    struct Step {
        // A pointer to a data member that is itself a function pointer. It names a slot of the
        // table, and the call below takes whatever function sal_ holds there.
        uint32_t (*salhand::*op)(salctx *, uint32_t);
        uint32_t value, status;
    };
    // The steps share one camera, so their order matters. Height 3838 frees two lines, which lets
    // offset 1 pass (3839) and stops offset 3 (3841). Width 4992 then leaves room for offset 128,
    // since 4992 + 128 = 5120.
    const Step steps[] = {
        {&salhand::SetOffsetX, 8, ZY_STATUS_REQUEST_FAILED},   // not a multiple of 16
        {&salhand::SetOffsetX, 16, ZY_STATUS_REQUEST_FAILED},  // 5120 + 16 too wide
        {&salhand::SetHeight, 3, ZY_STATUS_REQUEST_FAILED},    // odd
        {&salhand::SetHeight, 0, ZY_STATUS_REQUEST_FAILED},
        {&salhand::SetHeight, 3842, ZY_STATUS_REQUEST_FAILED},
        {&salhand::SetOffsetY, 1, ZY_STATUS_REQUEST_FAILED},  // 3840 + 1 too high
        {&salhand::SetHeight, 3838, ZY_STATUS_OK},
        {&salhand::SetOffsetY, 1, ZY_STATUS_OK},  // odd offsets are fine
        {&salhand::SetOffsetY, 3, ZY_STATUS_REQUEST_FAILED},
        {&salhand::SetWidth, 4992, ZY_STATUS_OK},
        {&salhand::SetOffsetX, 128, ZY_STATUS_OK},
        {&salhand::SetOffsetX, 5104, ZY_STATUS_REQUEST_FAILED},
        {&salhand::SetOutputMode, 2, ZY_STATUS_REQUEST_FAILED},
        {&salhand::SetOutputMode, 1, ZY_STATUS_OK},
    };
    for (const Step &s : steps) EXPECT_EQ((sal_.*s.op)(&ctx_, s.value), s.status) << s.value;
    uint32_t x = 0, y = 0, w = 0, h = 0, m = 0;
    ASSERT_EQ(sal_.GetOffsetX(&ctx_, &x), ZY_STATUS_OK);
    ASSERT_EQ(sal_.GetOffsetY(&ctx_, &y), ZY_STATUS_OK);
    ASSERT_EQ(sal_.GetWidth(&ctx_, &w), ZY_STATUS_OK);
    ASSERT_EQ(sal_.GetHeight(&ctx_, &h), ZY_STATUS_OK);
    ASSERT_EQ(sal_.GetOutputMode(&ctx_, &m), ZY_STATUS_OK);
    // These are the values of the last accepted steps; the refused ones in between must not show.
    EXPECT_EQ((std::vector<uint32_t>{x, y, w, h, m}), (std::vector<uint32_t>{128, 1, 4992, 3838, 1}));
    // The sensor holds the window's lines and the output mode.
    EXPECT_EQ(sensorReg(24) | sensorReg(25) << 8, 1u);
    // Sixteen-bit values are split over two registers, low byte first: 3838 is 0x0EFE, so 26 holds
    // 0xFE and 27 holds 0x0E.
    EXPECT_EQ(sensorReg(26) | sensorReg(27) << 8, 3838u);
    EXPECT_EQ(sensorReg(80), 1u);
}

// The transfer rule seen from the height side. Width 16 is accepted while the height is still
// 3840, but 16 * 2 * 12 = 384 bits do not fill one transfer of 1024.
TEST_F(Window, HeightKeepsWholeTransfers) {
    ASSERT_EQ(sal_.SetWidth(&ctx_, 16), ZY_STATUS_OK);
    DebugLines log;
    EXPECT_EQ(sal_.SetHeight(&ctx_, 2), ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"zyApi: SAL_CMV20000_SetHeight error: total number of data is not "
                                                    "divisible by 1024bit (w:16,h:2)\n"});
    EXPECT_EQ(sal_.SetHeight(&ctx_, 16), ZY_STATUS_OK);  // 16 * 16 * 12 bits = 3 transfers
}

// A window and the first and last readout position expected in each of the eight sensor blocks,
// which are 640 columns wide.
struct RangeCase {
    uint32_t width, offset_x, output_mode;
    std::vector<std::pair<uint32_t, uint32_t>> first_set;  // blocks 0..7
};

class Readout : public Window, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Readout, RangesDescribeTheWindow) {
    const RangeCase &c = GetParam();
    ASSERT_EQ(sal_.SetOutputMode(&ctx_, c.output_mode), ZY_STATUS_OK);
    // Width comes before offset, as the full width would refuse an offset other than zero. The
    // trace is then emptied, so the writes compared below come from SetOffsetX, which has to send
    // the whole window again even for offset 0.
    ASSERT_EQ(sal_.SetWidth(&ctx_, c.width), ZY_STATUS_OK);
    trace();
    ASSERT_EQ(sal_.SetOffsetX(&ctx_, c.offset_x), ZY_STATUS_OK);
    std::vector<uint32_t> expected;
    for (uint32_t b = 0; b < 8; ++b) {
        const auto [first, last] = c.first_set[b];
        // Packs the first position from bit 0, the last from bit 7 and the block from bit 14.
        // Block 1 with {0, 59} becomes 0x4000 + 0x1D80 + 0 = 0x5D80.
        expected.push_back((b << 14) + (last << 7) + first);
        // Bit 17 selects the second set of ranges. It repeats the first set in output mode 0 and
        // is switched off with 120/120 in mode 1. The two sets are written in turn, block by
        // block, and the vector compare checks that order.
        const uint32_t f2 = c.output_mode == 1 ? 120 : first, l2 = c.output_mode == 1 ? 120 : last;
        expected.push_back(0x20000u + (b << 14) + (l2 << 7) + f2);
    }
    const auto t = trace();
    EXPECT_EQ(writesTo(t, FPGA_REG_READOUT_WINDOW), expected);
    // The board took them as they are meant: the decoded ranges and the frame's columns.
    for (uint32_t b = 0; b < 8; ++b) {
        uint32_t last = 0;
        EXPECT_EQ(range(0, b, &last), c.first_set[b].first) << b;
        EXPECT_EQ(last, c.first_set[b].second) << b;
    }
    EXPECT_EQ(frame().x0, c.offset_x);
    EXPECT_EQ(frame().columns, c.width);
    EXPECT_EQ(protocolErrors(), 0u);

    // Metadata entries 7..12 as selector/value pairs.
    std::vector<std::pair<uint32_t, uint32_t>> meta;
    // A value belongs to the selector written last before it, so the selector is carried along
    // while walking the trace.
    uint32_t selector = 0;
    for (const zyemu_access &a : t) {
        if (!a.is_write) continue;
        if (a.reg == FPGA_REG_USER_METADATA_SELECTOR) selector = a.value;
        if (a.reg == FPGA_REG_USER_METADATA_VALUE) meta.emplace_back(selector, a.value);
    }
    // The order counts as well: six pairs with rising selectors and no further metadata write.
    // Entries that do not depend on width or offset are the same in all cases.
    EXPECT_EQ(meta, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {7, 7}, {8, c.width}, {9, 3840}, {10, c.offset_x}, {11, 0}, {12, 0}}));
}

// The range of a block that lies outside the window.
const std::pair<uint32_t, uint32_t> kNone{120, 120};

// Sixteen columns take 3 positions, so a block spans 120. Offset 3824 lies 624 columns into block
// 5, which gives 624 * 3 / 16 = 117. A window that ends inside a block stops one position earlier,
// 320 columns at 59, while one that reaches the block's end has 120 as its last.
INSTANTIATE_TEST_SUITE_P(
    Windows, Readout,
    ::testing::Values(RangeCase{320, 0, 0, {{0, 59}, kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
                      RangeCase{640, 320, 0, {{60, 120}, {0, 59}, kNone, kNone, kNone, kNone, kNone, kNone}},
                      RangeCase{640, 320, 1, {{60, 120}, {0, 59}, kNone, kNone, kNone, kNone, kNone, kNone}},
                      RangeCase{
                          5120, 0, 0, {{0, 120}, {0, 120}, {0, 120}, {0, 120}, {0, 120}, {0, 120}, {0, 120}, {0, 120}}},
                      RangeCase{1296, 3824, 0, {kNone, kNone, kNone, kNone, kNone, {117, 120}, {0, 120}, {0, 120}}}),
    [](const ::testing::TestParamInfo<RangeCase> &i) { return "case" + std::to_string(i.index); });

TEST_F(Window, NullArgumentsAreNamed) {
    DebugLines log;
    EXPECT_EQ(sal_.GetWidth(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.GetOutputMode(&ctx_, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(sal_.SetWidth(nullptr, 16), ZY_STATUS_BAD_ARGUMENT);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 tests for a prefix; whatever follows the source name in the line is
    // left unchecked.
    EXPECT_EQ(lines[0].rfind("zyApi: Fatal error: value (width) is zero in:SAL\\SAL_CMV20000:", 0), 0u);
    EXPECT_EQ(lines[1].rfind("zyApi: Fatal error: value (output_mode) is zero in:SAL\\SAL_CMV20000:", 0), 0u);
    EXPECT_EQ(lines[2].rfind("zyApi: Fatal error: value (ctx) is zero in:SAL\\SAL_CMV20000:", 0), 0u);
}

}  // namespace
