// Line states, user outputs with their mask, and triggers fired by line edges.
#include "IoFixture.h"

namespace {

class Lines : public IoTest {
protected:
    // The selector must be written first, because mode, inverter and source go to whichever line
    // is selected at that moment. Line n stays selected afterwards.
    void configureLine(uint32_t n, uint32_t mode, uint32_t inverter, uint32_t source) {
        set(sal_.SetLineSelector, n);
        set(sal_.SetLineMode, mode);
        set(sal_.SetLineInverter, inverter);
        set(sal_.SetLineSource, source);
    }
    // Moves the line selector as a side effect, so a test that goes on to change line settings has
    // to select its line again.
    uint32_t status(uint32_t n) {
        set(sal_.SetLineSelector, n);
        return get(sal_.GetLineStatus);
    }
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. The count runs on
    // over a whole test, so callers compare it with an earlier reading. The dropped triggers are
    // read too but not returned.
    uint32_t accepted(uint32_t trigger) {
        uint32_t a = 0, d = 0;
        EXPECT_EQ(zyemu_get_trigger_counts(cam_, trigger, &a, &d), 0);
        return a;
    }
};

TEST_F(Lines, InputLevelsAndInverters) {
    ASSERT_EQ(zyemu_set_line_input(cam_, 3, 1), 0);
    EXPECT_EQ(status(3), 1u);
    EXPECT_EQ(get(sal_.GetLineStatusAll), 1u << 3);
    // Mode 0 makes the line an input. Its level is still 1, so the inverter turns the state into
    // 0.
    configureLine(3, 0, 1, 0);
    EXPECT_EQ(status(3), 0u) << "inverted";
    configureLine(5, 0, 1, 0);
    EXPECT_EQ(get(sal_.GetLineStatusAll), 1u << 5);
    EXPECT_EQ(reg(24) >> 7 & 0x3FF, 1u << 5) << "register 24 bits 7..16";
}

TEST_F(Lines, Lines10And11HaveNoStateBit) {
    for (uint32_t n : {10u, 11u}) {
        SCOPED_TRACE(n);
        // The input is driven high so that the 0 read below comes from the missing state bit and
        // not from a low level.
        ASSERT_EQ(zyemu_set_line_input(cam_, n, 1), 0);
        set(sal_.SetLineSelector, n);
        // Drops the accesses of the selector write. What remains is the getter alone, which reads
        // the selector and then the states, even for a line that has no bit.
        trace();
        EXPECT_EQ(get(sal_.GetLineStatus), 0u);
        auto t = trace();
        ASSERT_EQ(t.size(), 2u) << "register 23, then 24";
        EXPECT_EQ(t[0].reg, 23u);
        EXPECT_EQ(t[1].reg, 24u);
    }
    EXPECT_EQ(get(sal_.GetLineStatusAll), 0u);
}

TEST_F(Lines, OutputLinesFollowTheirSource) {
    struct Case {
        uint32_t source, inverter, expected;
    };
    set(sal_.SetUserOutputValueAll, 1u << 3);
    // Source 0 is constantly low and 30 constantly high, 1 + k follows user output k and 17 + t
    // follows trigger t. Only output 3 is high, so 1 + 3 gives 1, or 0 when inverted, and 1 + 4
    // gives 0. The last row reads 0 because trigger 2 is not armed yet.
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 1}, {30, 0, 1}, {1 + 3, 0, 1}, {1 + 3, 1, 0}, {1 + 4, 0, 0}, {17 + 2, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.source);
        configureLine(6, 1, k.inverter, k.source);
        EXPECT_EQ(status(6), k.expected);
    }
    // Source 17 + t: high while trigger t is armed.
    set(sal_.SetTriggerSelector, 2);
    set(sal_.SetTriggerSource, 15);
    set(sal_.SetTriggerMode, 1);
    // The same source as in the last row of the table, now high because trigger 2 has been put in
    // trigger mode.
    configureLine(6, 1, 0, 17 + 2);
    EXPECT_EQ(status(6), 1u);
}

TEST_F(Lines, UserOutputValueNarrowsTheMaskAndRestoresIt) {
    set(sal_.SetUserOutputValueAllMask, 0x00FF);
    set(sal_.SetUserOutputValueAll, 0);
    set(sal_.SetUserOutputSelector, 3);
    trace();
    set(sal_.SetUserOutputValue, 1);
    // Register, value and direction of each access. The selector is read first, then register 40
    // once to save the mask 0x00FF. Three read-modify-write pairs follow: the mask narrows to 1 <<
    // 3 (0x00080000), the value bit is set (0x00080008), and the old mask returns (0x00FF0008).
    // Swapping the first two pairs would write the value under the wide mask.
    const zyemu_access expected[] = {
        {23, 3u << 12, 0},   {40, 0x00FF0000, 0}, {40, 0x00FF0000, 0}, {40, 0x00080000, 1},
        {40, 0x00080000, 0}, {40, 0x00080008, 1}, {40, 0x00080008, 0}, {40, 0x00FF0008, 1},
    };
    auto t = trace();
    ASSERT_EQ(t.size(), std::size(expected));
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].reg, expected[i].reg);
        EXPECT_EQ(t[i].value, expected[i].value);
        EXPECT_EQ(t[i].is_write, expected[i].is_write);
    }
    EXPECT_EQ(reg(40), 0x00FF0008u);
    EXPECT_EQ(get(sal_.GetUserOutputValue), 1u);
    // Only output 3 took the value, whatever the old mask allowed.
    set(sal_.SetUserOutputSelector, 0);
    set(sal_.SetUserOutputValue, 1);
    set(sal_.SetUserOutputSelector, 3);
    set(sal_.SetUserOutputValue, 0);
    // Output 0 was set and output 3 cleared in separate calls, so 1 means that neither call
    // disturbed the other output.
    EXPECT_EQ(get(sal_.GetUserOutputValueAll), 0x0001u);
    // A single output takes 0 or 1 only, unlike the 16-bit value of all outputs.
    EXPECT_EQ(sal_.SetUserOutputValue(&ctx_, 2), ZY_STATUS_BAD_VALUE);
}

TEST_F(Lines, ValueBitsNeverShowMaskBits) {
    // Outputs 2 and 3 have their mask bit set and their value bit clear, so a getter that looked
    // in the upper half would return 1 for them.
    ASSERT_EQ(zyemu_fpga_write(cam_, 40, 0x00FF0003), 0);
    EXPECT_EQ(get(sal_.GetUserOutputValueAll), 3u);
    EXPECT_EQ(get(sal_.GetUserOutputValueAllMask), 0x00FFu);
    const uint32_t values[] = {1, 1, 0, 0};
    for (uint32_t s = 0; s < 4; ++s) {
        set(sal_.SetUserOutputSelector, s);
        EXPECT_EQ(get(sal_.GetUserOutputValue), values[s]) << s;
    }
}

TEST_F(Lines, ATriggerFiresOnItsActivationEdge) {
    struct Case {
        uint32_t activation;
        uint32_t rises, falls;  // triggers accepted per edge
    };
    // Activation 0 takes rising edges, 1 falling ones and 2 both, while 3 and 7 take none. Overlap
    // is on, so that edges in quick succession are not dropped.
    const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {3, 0, 0}, {7, 0, 0}};
    uint32_t t = 4;
    set(sal_.SetTriggerSelector, t);
    set(sal_.SetTriggerSource, 8);
    set(sal_.SetTriggerOverlap, 1);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.activation);
        set(sal_.SetTriggerActivation, k.activation);
        set(sal_.SetTriggerMode, 1);
        uint32_t before = accepted(t);
        ASSERT_EQ(zyemu_set_line_input(cam_, 8, 1), 0);
        EXPECT_EQ(accepted(t), before + k.rises);
        ASSERT_EQ(zyemu_set_line_input(cam_, 8, 1), 0);
        EXPECT_EQ(accepted(t), before + k.rises) << "no edge, no trigger";
        ASSERT_EQ(zyemu_set_line_input(cam_, 8, 0), 0);
        EXPECT_EQ(accepted(t), before + k.rises + k.falls);
    }
    // Mode 0: edges start nothing.
    set(sal_.SetTriggerActivation, 2);
    set(sal_.SetTriggerMode, 0);
    // Activation 2 would accept this edge in mode 1, so an unchanged count is due to the mode
    // alone.
    uint32_t before = accepted(t);
    ASSERT_EQ(zyemu_set_line_input(cam_, 8, 1), 0);
    EXPECT_EQ(accepted(t), before);
}

TEST_F(Lines, AUserOutputCanTriggerThroughAnOutputLine) {
    configureLine(1, 1, 0, 1 + 7);  // line 1 shows user output 7
    set(sal_.SetTriggerSelector, 0);
    set(sal_.SetTriggerSource, 1);
    set(sal_.SetTriggerActivation, 0);
    set(sal_.SetTriggerOverlap, 1);
    set(sal_.SetTriggerMode, 1);
    set(sal_.SetUserOutputSelector, 7);
    set(sal_.SetUserOutputValue, 1);
    EXPECT_EQ(accepted(0), 1u);
    EXPECT_EQ(status(1), 1u);
}

}  // namespace
