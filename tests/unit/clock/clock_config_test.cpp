// The reconfiguration words built from a setting, and the tables behind them.
#include <gtest/gtest.h>

#include "ClockWords240.h"
#include "SAL/SAL_WK_Clock.h"
#include "zyApi.h"

namespace {

// Tests the step from a clock setting to its reconfiguration words, and the lock and filter tables
// that step reads. Settings come from filling in the defaults and then running the divider search
// on the same struct, in that order; tests then change single fields before building the words.
// Expected values are mostly written as sums of fields, so a counter word reads as high count
// times 64 plus low count.
ClockSynthSetup found(float lvds, float idelay, float master) {
    ClockSynthSetup s;
    SAL_WK_ClockSetupDefaults(&s, lvds, idelay, master);
    SAL_WK_FindClockDividers(&s);
    return s;
}

// The setting behind these words is D 5 and M 24, a VCO of 250 * 24 / 5 = 1200 MHz, which output
// dividers 5, 6 and 40 bring to 240, 200 and 30 MHz.
TEST(ClockConfig, WordsFor240MHz) {
    const ClockConfigWord *want = k240Words;
    ClockSynthSetup s = found(240.0f, 200.0f, 30.0f);
    ClockConfigWord got[CLOCK_CONFIG_WORDS];
    ASSERT_EQ(SAL_WK_BuildClockConfig(&s, got), ZY_STATUS_OK);
    for (uint32_t i = 0; i < CLOCK_CONFIG_WORDS; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(got[i].address, want[i].address);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].mask, want[i].mask);
    }
}

TEST(ClockConfig, DisabledOutputsCarryTheNoCountBit) {
    ClockSynthSetup s = found(240.0f, 200.0f, 30.0f);
    s.outputs[1].disabled = 1;
    // Divider 2 makes the first word predictable: one high and one low count, 1 * 64 + 1 = 0x41,
    // the same as for the outputs that are disabled already.
    s.outputs[1].divider = 2;
    ClockConfigWord w[CLOCK_CONFIG_WORDS];
    ASSERT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_OK);
    // Second words of outputs 1, 3, 4, 5, 6 and their first words (divider 2).
    for (int i : {4, 8, 10, 12, 14}) {
        // Word 0 comes before the outputs, and output n has its words at 1 + 2n and 2 + 2n, so i
        // is an output's second word and i - 1 its first.
        SCOPED_TRACE(i);
        EXPECT_EQ(w[i].value, 0x0040);
        EXPECT_EQ(w[i - 1].value, 0x0041);
    }
    EXPECT_EQ(w[6].value & 0x40, 0);  // output 2 stays counted
}

TEST(ClockConfig, FractionsAndTheirMasks) {
    ClockSynthSetup s = found(240.0f, 200.0f, 30.0f);
    s.outputs[0].fractional_allowed = 1;
    s.outputs[0].divider = 7;
    // Fractions are in thousandths and go into the words as eighths: 375 / 125 = 3 here, and 875 /
    // 125 = 7 for M below.
    s.outputs[0].fraction = 375;
    s.fractional_feedback_allowed = 1;
    s.M = 25;
    s.M_fraction = 875;
    ClockConfigWord w[CLOCK_CONFIG_WORDS];
    ASSERT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_OK);
    // An odd count gives the extra period to the low half: 7 is 3 high and 4 low, and the edge bit
    // in the next word marks the odd total.
    EXPECT_EQ(w[1].value, 3 * 64 + 4);             // integer part only
    EXPECT_EQ(w[2].value, 128 + 2048 + 3 * 4096);  // edge, fraction enable, 3 eighths
    EXPECT_EQ(w[12].mask, 0xC000);
    EXPECT_EQ(w[14].mask, 0xC000);
    EXPECT_EQ(w[16].value, 12 * 64 + 13);
    EXPECT_EQ(w[17].value, 128 + 2048 + 7 * 4096);
    // Rows are stored from M 1, so index 24 is the row of M 25; the fraction of 25.875 has no part
    // in choosing it.
    EXPECT_EQ(w[18].value, ClockLockTable[24].lock_count);
}

TEST(ClockConfig, BandwidthSelectsTheFilterTable) {
    ClockSynthSetup s = found(240.0f, 200.0f, 30.0f);
    s.bandwidth = 0;  // table A, M 24: 0x063
    ClockConfigWord w[CLOCK_CONFIG_WORDS];
    ASSERT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_OK);
    const uint16_t f = 0x063;
    // The ten filter bits are scattered over two words. For 0x063 this one gets bit 6 moved to bit
    // 8, 0x0100, and the next one gets 0x8000 + 0x80 + 0x10 = 0x8090.
    EXPECT_EQ(w[21].value, (f & 0x200) * 64 + (f & 0x180) * 16 + (f & 0x40) * 4);
    EXPECT_EQ(w[22].value, (f & 0x20) * 1024 + (f & 0x18) * 256 + (f & 0x6) * 64 + (f & 0x1) * 16);
}

// Counts of 64 are written as 0 in their six-bit fields, never spilling into bit 12.
TEST(ClockConfig, LargestDividersStayInTheirFields) {
    ClockSynthSetup s = found(240.0f, 200.0f, 30.0f);
    s.outputs[1].divider = 127;
    s.outputs[2].divider = 128;
    ClockConfigWord w[CLOCK_CONFIG_WORDS];
    ASSERT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_OK);
    // 127 is 63 high and 64 low, and the 64 is written as 0. 128 is 64 and 64, so both fields are
    // 0, and being even it leaves the edge bit clear as well.
    EXPECT_EQ(w[3].value, 63 * 64 + 0);
    EXPECT_EQ(w[4].value, 128);  // odd: edge set
    EXPECT_EQ(w[5].value, 0);
    EXPECT_EQ(w[6].value, 0);
}

TEST(ClockConfig, NoSettingFoundIsRefused) {
    ClockSynthSetup s = found(100000.0f, 200.0f, 30.0f);
    ClockConfigWord w[CLOCK_CONFIG_WORDS];
    EXPECT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_REQUEST_FAILED);
    s = found(240.0f, 200.0f, 30.0f);
    s.outputs[2].divider = 0;  // an enabled output without a divider
    EXPECT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_REQUEST_FAILED);
    s = found(240.0f, 200.0f, 30.0f);
    // One past 64, the last multiplier whose table rows are checked below.
    s.M = 65;
    EXPECT_EQ(SAL_WK_BuildClockConfig(&s, w), ZY_STATUS_REQUEST_FAILED);
}

TEST(ClockTables, RowsMatchTheMultiplier) {
    struct Row {
        uint32_t M;
        uint16_t delay, lock_count, filter_a, filter_b;
    };
    // Many rows sit on both sides of a step in a table: the lock count goes from 1000 to 900
    // between M 10 and 11, and filter A from 0x063 to 0x093 between M 37 and 38. A table shifted
    // by one row fails there.
    const Row rows[] = {
        {1, 6, 1000, 0x05F, 0x17C},  {4, 11, 1000, 0x05B, 0x3E4}, {10, 28, 1000, 0x04B, 0x3E8},
        {11, 31, 900, 0x04B, 0x3E8}, {13, 31, 750, 0x0B3, 0x3F0}, {20, 31, 500, 0x053, 0x3F0},
        {21, 31, 475, 0x053, 0x3B0}, {24, 31, 400, 0x063, 0x3E8}, {25, 31, 400, 0x063, 0x370},
        {32, 31, 300, 0x063, 0x1C8}, {36, 31, 275, 0x063, 0x188}, {37, 31, 250, 0x063, 0x188},
        {38, 31, 250, 0x093, 0x188}, {40, 31, 250, 0x093, 0x188}, {39, 31, 250, 0x093, 0x1F0},
        {41, 31, 250, 0x093, 0x110}, {46, 31, 250, 0x093, 0x110}, {47, 31, 250, 0x093, 0x0E0},
        {48, 31, 250, 0x0A3, 0x0E0}, {50, 31, 250, 0x0A3, 0x0E0}, {64, 31, 250, 0x0A3, 0x0E0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.M);
        const ClockLockRow &l = ClockLockTable[r.M - 1];
        EXPECT_EQ(l.reference_delay, r.delay);
        EXPECT_EQ(l.feedback_delay, r.delay);
        EXPECT_EQ(l.lock_count, r.lock_count);
        EXPECT_EQ(l.saturation_high, 1001);
        EXPECT_EQ(l.unlock_count, 1);
        EXPECT_EQ(ClockFilterTableA[r.M - 1], r.filter_a);
        EXPECT_EQ(ClockFilterTableB[r.M - 1], r.filter_b);
    }
    // A short initialiser would leave zeros at the end.
    for (uint32_t i = 0; i < CLOCK_TABLE_ROWS; ++i) {
        EXPECT_NE(ClockLockTable[i].lock_count, 0) << i;
        EXPECT_NE(ClockFilterTableA[i], 0) << i;
        EXPECT_NE(ClockFilterTableB[i], 0) << i;
        if (i > 0) {
            // The lock count may stay level but must not rise with M; it falls from 1000 at M 1 to
            // 250 at M 64, so a misplaced row between the sampled ones can show here.
            EXPECT_LE(ClockLockTable[i].lock_count, ClockLockTable[i - 1].lock_count) << i;
        }
    }
}

}  // namespace
