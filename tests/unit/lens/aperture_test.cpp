// Aperture by index and by f-number, as the lens sees it.
#include <cmath>
#include <limits>

#include "LensFixture.h"

namespace {

class Aperture : public LensTest {
protected:
    // A lens with raw apertures raw_min..raw_max, identified.
    void enable(uint32_t raw_min = 16, uint32_t raw_max = 72) {
        plug({ZYEMU_LENS_PRIME});
        ASSERT_EQ(zyemu_set_lens(cam().id, ZYEMU_LENS_PRIME, 50, 50, raw_min, raw_max), 0);
        ASSERT_EQ(zyApiFuncLCSetEnable(&cam().lc, 1), ZY_STATUS_OK);
        cam().sentWords();
    }
    uint16_t count() {
        uint16_t v = 0;
        EXPECT_EQ(zyApiFuncLCGetFStopCount(&cam().lc, &v), ZY_STATUS_OK);
        return v;
    }
};

TEST_F(Aperture, CountsOutsideTheLensRangeOpenOrCloseFully) {
    enable();
    struct Case {
        uint16_t index;
        std::vector<uint32_t> bytes;
        uint16_t count;
    };
    // The rows build on each other. 70 and 2 lie outside 8..64 and send the full close (0x13 0x58)
    // and the full open (0x13 0x80). The others send 0x07 0x13 and a signed step from the current
    // index: 8 to 16 is 0x08, 16 to 8 is -8 or 0xF8, and 8 to 64 is 56 or 0x38. The limit itself
    // is still reached by a step.
    const Case cases[] = {
        {70, {0x13, 0x58, 0, 0, 0, 0, 0, 0}, 64}, {2, {0x13, 0x80, 0, 0, 0, 0, 0, 0}, 8},
        {16, {0x07, 0x13, 0x08, 0, 0, 0}, 16},    {8, {0x07, 0x13, 0xF8, 0, 0, 0}, 8},
        {8, {0x07, 0x13, 0x00, 0, 0, 0}, 8},  // a step of 0 is sent too
        {64, {0x07, 0x13, 0x38, 0, 0, 0}, 64},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.index);
        ASSERT_EQ(zyApiFuncLCSetFStopCount(&cam().lc, k.index), ZY_STATUS_OK);
        EXPECT_EQ(cam().sentBytes(), k.bytes);
        EXPECT_EQ(count(), k.count);
        EXPECT_EQ(cam().lens().raw_aperture, k.count + 8u) << "the lens follows";
    }
}

TEST_F(Aperture, FNumbersGoToTheNearestEntry) {
    enable();
    struct Case {
        double f;
        uint16_t count;
        float reads;
    };
    // 16.5 and 0.9 lie beyond the lens and end at its limits, 64 and 8. Reading back gives the
    // table entry and not the request: 2.3 reads as 2.38.
    const Case cases[] = {
        {16.5, 64, 16.0f}, {0.9, 8, 1.4f}, {2.3, 20, 2.38f}, {2.8, 24, 2.8f}, {5.0, 37, 5.0f}, {16.0, 64, 16.0f},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.f);
        ASSERT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, k.f), ZY_STATUS_OK);
        EXPECT_EQ(count(), k.count);
        EXPECT_EQ(cam().lens().raw_aperture, k.count + 8u);
        float f = 0;
        ASSERT_EQ(zyApiFuncLCGetFStopVal(&cam().lc, &f), ZY_STATUS_OK);
        EXPECT_FLOAT_EQ(f, k.reads);
    }
}

TEST_F(Aperture, ATieGoesToTheHigherIndex) {
    int ties = 0;
    for (uint16_t i = 0; i + 1 < kFStopTableSize; ++i) {
        double mid = (FStopTable[i] + FStopTable[i + 1]) / 2;
        // Rounding can leave the computed middle closer to one neighbour. Such pairs are no real
        // tie and are left out.
        if (std::fabs(FStopTable[i] - mid) != std::fabs(FStopTable[i + 1] - mid)) continue;
        ++ties;
        EXPECT_EQ(zyApiFuncLCNearestFStopIndex(mid), i + 1) << mid;
        // The largest double below the middle must already go to the lower index.
        EXPECT_EQ(zyApiFuncLCNearestFStopIndex(std::nextafter(mid, 0.0)), i) << mid;
    }
    // Without this the loop would also pass if it had skipped every pair.
    EXPECT_GT(ties, 0);
    // 40.75 lies exactly between f/40 (index 85) and f/41.5 (index 86).
    enable(16, 96);
    ASSERT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, 40.75), ZY_STATUS_OK);
    EXPECT_EQ(count(), 86);
}

TEST_F(Aperture, TheTableStepsUpByEighthsOfAStop) {
    EXPECT_EQ(FStopTable[0], 1.0);
    EXPECT_EQ(FStopTable[88], 45.0);
    for (uint16_t i = 1; i < kFStopTableSize; ++i) {
        EXPECT_GT(FStopTable[i], FStopTable[i - 1]);
        // The f-number grows by the square root of 2 for each stop, which is 8 entries, hence 2 to
        // the power i/16. The entries are rounded values, such as 45.0 where the formula gives
        // 45.25, so 5 percent is allowed.
        EXPECT_NEAR(FStopTable[i], std::pow(2.0, i / 16.0), 0.05 * FStopTable[i]) << i;
    }
}

TEST_F(Aperture, NotANumberIsRefusedWithoutTraffic) {
    enable();
    ASSERT_EQ(zyApiFuncLCSetFStopCount(&cam().lc, 30), ZY_STATUS_OK);
    cam().sentWords();
    // Every comparison with NaN is false, so neither the limits nor the search for the nearest
    // entry could place it. It has to be refused before that, with the index left at 30.
    EXPECT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, std::numeric_limits<double>::quiet_NaN()), ZY_STATUS_BAD_VALUE);
    EXPECT_TRUE(cam().sentWords().empty());
    EXPECT_EQ(count(), 30);
    // Infinities are numbers: beyond either end of the range.
    EXPECT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, std::numeric_limits<double>::infinity()), ZY_STATUS_OK);
    EXPECT_EQ(count(), 64);
    EXPECT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, -std::numeric_limits<double>::infinity()), ZY_STATUS_OK);
    EXPECT_EQ(count(), 8);
}

TEST_F(Aperture, ARangeOutsideTheTableHasNoFNumbers) {
    struct Case {
        uint32_t raw_min, raw_max;
        uint32_t min_val, max_val;  // statuses of the two getters
    };
    // Raw 4 would be index -4, which is 65532 in 16 bits, and raw 100 is index 92. Each row spoils
    // one end only, so the other getter must still work.
    const Case cases[] = {
        {4, 72, ZY_STATUS_BAD_VALUE, ZY_STATUS_OK},    // minimum below raw 8 wraps around
        {16, 100, ZY_STATUS_OK, ZY_STATUS_BAD_VALUE},  // maximum beyond index 88
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.raw_min);
        // Each row needs a machine without cameras: plug() expects to enumerate exactly the lenses
        // it was given, and cam() returns the first camera. The last row is torn down by the test
        // framework.
        TearDown();
        SetUp();
        enable(k.raw_min, k.raw_max);
        float f = -1;
        EXPECT_EQ(zyApiFuncLCGetFStopMinVal(&cam().lc, &f), k.min_val);
        EXPECT_EQ(zyApiFuncLCGetFStopMaxVal(&cam().lc, &f), k.max_val);
        // 2.8 is in the table, yet it is refused, as one end of the range without an f-number is
        // enough.
        EXPECT_EQ(zyApiFuncLCSetFStopVal(&cam().lc, 2.8), ZY_STATUS_BAD_VALUE);
        EXPECT_TRUE(cam().sentWords().empty());
        // Counts need no table: they still move the lens.
        EXPECT_EQ(zyApiFuncLCFStopClose(&cam().lc), ZY_STATUS_OK);
        EXPECT_EQ(cam().lens().raw_aperture, k.raw_max);
    }
}

}  // namespace
