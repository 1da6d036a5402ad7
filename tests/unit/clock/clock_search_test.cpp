// The divider search: the known settings and the equivalence with the full search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ClockReference.h"
#include "SAL/SAL_WK_Clock.h"

namespace {

// Checks the divider search by two routes: settings that can be worked out by hand, and a
// bit-exact comparison with a full reference search. A set-up starts from the sensor defaults or
// from a seeded sequence, is changed where a case needs it, and goes to the search, which writes
// its results into the same structure. The range sweep, the odd requests and the mixed set-ups all
// end in one comparison helper, which gives each search its own copy of the input.
ClockSynthSetup sensorSetup(float lvds, float idelay, float master) {
    ClockSynthSetup s;
    SAL_WK_ClockSetupDefaults(&s, lvds, idelay, master);
    return s;
}

// Copying the bytes reads the float's representation without breaking the aliasing rules.
// Comparing bits is stricter than ==, since 0.0 and -0.0 differ, yet a NaN can still match a NaN
// with the same bits.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Bit-for-bit equality of every result field.
void expectSameResult(const ClockSynthSetup &want, const ClockSynthSetup &got, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(bits(want.vco), bits(got.vco)) << want.vco << " vs " << got.vco;
    EXPECT_EQ(want.D, got.D);
    EXPECT_EQ(want.M, got.M);
    EXPECT_EQ(want.M_fraction, got.M_fraction);
    for (uint32_t o = 0; o < CLOCK_SYNTH_OUTPUTS; ++o) {
        SCOPED_TRACE("output " + std::to_string(o));
        EXPECT_EQ(bits(want.outputs[o].achieved), bits(got.outputs[o].achieved))
            << want.outputs[o].achieved << " vs " << got.outputs[o].achieved;
        EXPECT_EQ(want.outputs[o].divider, got.outputs[o].divider);
        EXPECT_EQ(want.outputs[o].fraction, got.outputs[o].fraction);
    }
}

// Each search fills in the structure it is given, so both get a separate copy. On a shared object
// the first result would become part of the second search's input.
void expectSameAsReference(ClockSynthSetup s, const std::string &what) {
    ClockSynthSetup want = s, got = s;
    ClockReferenceSearch(&want);
    SAL_WK_FindClockDividers(&got);
    expectSameResult(want, got, what);
}

TEST(ClockSetup, SensorClocksUseReferenceBandwidthAndWeights) {
    ClockSynthSetup s = sensorSetup(240.0f, 200.0f, 30.0f);
    EXPECT_EQ(s.input, 250.0f);
    EXPECT_EQ(s.bandwidth, 1u);
    EXPECT_EQ(s.fractional_feedback_allowed, 0u);
    const float requested[3] = {240.0f, 200.0f, 30.0f};
    const float weight[3] = {1.0f, 0.01f, 0.01f};
    for (int o = 0; o < 3; ++o) {
        EXPECT_EQ(s.outputs[o].requested, requested[o]);
        EXPECT_EQ(s.outputs[o].weight, weight[o]);
        EXPECT_EQ(s.outputs[o].fractional_allowed, 0u);
        EXPECT_EQ(s.outputs[o].disabled, 0u);
    }
    for (int o = 3; o < 7; ++o) EXPECT_EQ(s.outputs[o].disabled, 1u);
}

struct KnownCase {
    float lvds;
    uint32_t D, M;
    uint32_t dividers[3];
    float achieved[3];
};

TEST(ClockSearch, KnownSensorSettings) {
    // The rows follow from VCO = 250 * M / D and output = VCO / divider. D 5 and M 24 give 1200
    // MHz, which divides by 5, 6 and 40 into 240, 200 and 30. For 480 the setting is 250 * 50 /
    // 13, about 961.538 MHz, so all three outputs are slightly off their requests.
    const KnownCase cases[] = {
        {240.0f, 5, 24, {5, 6, 40}, {240.0f, 200.0f, 30.0f}},
        {120.0f, 5, 24, {10, 6, 40}, {120.0f, 200.0f, 30.0f}},
        {300.0f, 5, 24, {4, 6, 40}, {300.0f, 200.0f, 30.0f}},
        {480.0f, 13, 50, {2, 5, 32}, {480.769f, 192.308f, 30.048f}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lvds);
        ClockSynthSetup s = sensorSetup(c.lvds, 200.0f, 30.0f);
        SAL_WK_FindClockDividers(&s);
        EXPECT_EQ(s.D, c.D);
        EXPECT_EQ(s.M, c.M);
        EXPECT_EQ(s.M_fraction, 0u);
        // The double constant comes first so that the whole expression is computed in floating
        // point. An integer c.M / c.D would give 3 for 50 / 13.
        EXPECT_NEAR(s.vco, 250.0 * c.M / c.D, 1e-3);
        for (int o = 0; o < 3; ++o) {
            EXPECT_EQ(s.outputs[o].divider, c.dividers[o]);
            EXPECT_EQ(s.outputs[o].fraction, 0u);
            EXPECT_NEAR(s.outputs[o].achieved, c.achieved[o], 1e-3);
        }
    }
}

TEST(ClockSearch, ExactRequestsAreMetExactly) {
    ClockSynthSetup s = sensorSetup(240.0f, 200.0f, 30.0f);
    SAL_WK_FindClockDividers(&s);
    // Equality without a tolerance works here because 1200, 240, 200 and 30 are whole numbers that
    // a float holds exactly.
    EXPECT_EQ(s.vco, 1200.0f);
    EXPECT_EQ(s.outputs[0].achieved, 240.0f);
    EXPECT_EQ(s.outputs[1].achieved, 200.0f);
    EXPECT_EQ(s.outputs[2].achieved, 30.0f);
}

TEST(ClockSearch, DisabledOutputsGetDividerTwoAndNothingElse) {
    ClockSynthSetup s = sensorSetup(240.0f, 200.0f, 30.0f);
    s.outputs[1].disabled = 1;
    // 123 MHz cannot be divided out of a 1200 MHz VCO, so a search that still weighed this output
    // could be drawn away from the exact values expected on outputs 0 and 2.
    s.outputs[1].requested = 123.0f;
    SAL_WK_FindClockDividers(&s);
    for (int o : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE(o);
        EXPECT_EQ(s.outputs[o].divider, 2u);
        EXPECT_EQ(s.outputs[o].fraction, 0u);
        EXPECT_EQ(s.outputs[o].achieved, 0.0f);
    }
    EXPECT_EQ(s.outputs[0].achieved, 240.0f);
    EXPECT_EQ(s.outputs[2].achieved, 30.0f);
}

// A single undivided output: 1400 MHz needs a VCO of exactly 1400, and
// 600/127 MHz one of exactly 600 (127 is prime and above every D and M).
TEST(ClockSearch, VcoBoundsAreStrict) {
    const float requests[] = {1400.0f, 600.0f / 127.0f};
    for (float r : requests) {
        SCOPED_TRACE(r);
        ClockSynthSetup s = sensorSetup(r, 0.0f, 0.0f);
        s.outputs[1].disabled = s.outputs[2].disabled = 1;
        ClockSynthSetup loose = s;
        // The second argument lets the reference accept the bounds themselves. This proves that
        // the request does lead to a boundary VCO, so the strict checks further down cannot pass
        // merely because the boundary was out of reach.
        ClockReferenceSearch(&loose, true);
        // With inclusive bounds the boundary VCO meets the request exactly.
        ASSERT_TRUE(loose.vco == 600.0f || loose.vco == 1400.0f) << loose.vco;
        EXPECT_EQ(loose.outputs[0].achieved, r);
        SAL_WK_FindClockDividers(&s);
        EXPECT_GT(s.vco, 600.0f);
        EXPECT_LT(s.vco, 1400.0f);
        EXPECT_NE(s.outputs[0].achieved, r);
    }
    ClockSynthSetup s = sensorSetup(1400.0f, 0.0f, 0.0f);
    s.outputs[1].disabled = s.outputs[2].disabled = 1;
    SAL_WK_FindClockDividers(&s);
    // The nearest VCO below 1400: 250 * 39 / 7.
    EXPECT_EQ(s.D, 7u);
    // 250 * 39 / 7 is about 1392.857 MHz, so with divider 1 the output misses the request by about
    // 7.143 MHz.
    EXPECT_EQ(s.M, 39u);
    EXPECT_EQ(s.outputs[0].divider, 1u);
}

TEST(ClockSearch, EveryFoundVcoIsInsideTheRange) {
    // The step of 7.25 is exact in binary, so the repeated addition gathers no rounding error.
    for (float lvds = 1.0f; lvds <= 1450.0f; lvds += 7.25f) {
        ClockSynthSetup s = sensorSetup(lvds, 200.0f, 30.0f);
        SAL_WK_FindClockDividers(&s);
        // D stays 0 when no setting is found. The range checks on the VCO would then say nothing
        // useful, so the test stops here.
        ASSERT_NE(s.D, 0u) << lvds;
        EXPECT_GT(s.vco, 600.0f) << lvds;
        EXPECT_LT(s.vco, 1400.0f) << lvds;
    }
}

TEST(ClockSearch, NothingBelowTheInitialCostLeavesNoSetting) {
    ClockSynthSetup s = sensorSetup(100000.0f, 200.0f, 30.0f);
    SAL_WK_FindClockDividers(&s);
    EXPECT_EQ(s.D, 0u);
    EXPECT_EQ(s.M, 0u);
    EXPECT_EQ(s.vco, 0.0f);
    // Without a setting even the disabled outputs have divider 0, whereas a successful search
    // gives them 2.
    for (const auto &out : s.outputs) {
        EXPECT_EQ(out.divider, 0u);
        EXPECT_EQ(out.achieved, 0.0f);
    }
    expectSameAsReference(sensorSetup(100000.0f, 200.0f, 30.0f), "unreachable");
}

// Every LVDS request of the sensor's range, in steps of 0.5 MHz.
class ClockSweep : public ::testing::TestWithParam<int> {};

TEST_P(ClockSweep, SameResultAsTheFullSearch) {
    const float lvds = 120.0f + 0.5f * static_cast<float>(GetParam());
    expectSameAsReference(sensorSetup(lvds, 200.0f, 30.0f), "lvds " + std::to_string(lvds));
}

// The end of the range is excluded, so the parameters run from 0 to 720 and the requests from
// 120.0 to 480.0 MHz.
INSTANTIATE_TEST_SUITE_P(Lvds120To480, ClockSweep, ::testing::Range(0, 721));

struct OddCase {
    const char *name;
    ClockSynthSetup setup;
};

// The change is applied after the defaults, so it can override weights, flags and the input clock.
// It is a plain function pointer, which means the lambdas passed in must not capture anything;
// nullptr leaves the defaults as they are.
ClockSynthSetup withChange(float lvds, float idelay, float master, void (*change)(ClockSynthSetup &)) {
    ClockSynthSetup s = sensorSetup(lvds, idelay, master);
    if (change) change(s);
    return s;
}

std::vector<OddCase> oddCases() {
    return {
        {"low lvds", withChange(0.5f, 200.0f, 30.0f, nullptr)},
        {"just below range", withChange(119.9f, 200.0f, 30.0f, nullptr)},
        {"just above range", withChange(480.1f, 200.0f, 30.0f, nullptr)},
        {"high lvds", withChange(1399.0f, 200.0f, 30.0f, nullptr)},
        {"irrational lvds", withChange(333.333f, 211.1f, 29.97f, nullptr)},
        {"all zero", withChange(0.0f, 0.0f, 0.0f, nullptr)},
        {"negative", withChange(-50.0f, 200.0f, 30.0f, nullptr)},
        {"nan", withChange(std::nanf(""), 200.0f, 30.0f, nullptr)},
        {"infinite", withChange(INFINITY, 200.0f, 30.0f, nullptr)},
        {"tiny master", withChange(240.0f, 200.0f, 4.7f, nullptr)},
        {"equal weights", withChange(257.3f, 201.0f, 31.0f,
                                     [](ClockSynthSetup &s) { s.outputs[1].weight = s.outputs[2].weight = 1.0f; })},
        {"fractional output 0",
         withChange(257.3f, 200.0f, 30.0f, [](ClockSynthSetup &s) { s.outputs[0].fractional_allowed = 1; })},
        {"fractional feedback",
         withChange(257.3f, 200.0f, 30.0f, [](ClockSynthSetup &s) { s.fractional_feedback_allowed = 1; })},
        {"all fractional", withChange(411.7f, 187.0f, 27.3f,
                                      [](ClockSynthSetup &s) {
                                          s.fractional_feedback_allowed = 1;
                                          for (auto &o : s.outputs) o.fractional_allowed = 1;
                                      })},
        {"seven outputs", withChange(300.0f, 150.0f, 75.0f,
                                     [](ClockSynthSetup &s) {
                                         // Outputs 3 to 6 take these requests in order. The
                                         // defaults leave those outputs disabled, so the flag must
                                         // be cleared for the requests to count.
                                         const float r[4] = {125.0f, 62.5f, 10.0f, 7.0f};
                                         for (int o = 3; o < 7; ++o) {
                                             s.outputs[o].disabled = 0;
                                             s.outputs[o].requested = r[o - 3];
                                             s.outputs[o].weight = 0.5f;
                                         }
                                     })},
        {"only master",
         withChange(0.0f, 0.0f, 30.5f, [](ClockSynthSetup &s) { s.outputs[0].disabled = s.outputs[1].disabled = 1; })},
        {"other input", withChange(240.0f, 200.0f, 30.0f, [](ClockSynthSetup &s) { s.input = 100.0f; })},
    };
}

TEST(ClockSearch, OddRequestsGiveTheSameResultAsTheFullSearch) {
    for (const auto &c : oddCases()) expectSameAsReference(c.setup, c.name);
}

// Set-ups of every kind drawn from a fixed sequence: requests, weights,
// fractions and disabled outputs all varied.
class ClockMixed : public ::testing::TestWithParam<int> {};

TEST_P(ClockMixed, SameResultAsTheFullSearch) {
    // Adding 1 keeps parameter 0 from starting the sequence at state 0. The unsigned product
    // wraps, so a parameter gives the same seed on every run.
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(GetParam() + 1);
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        // The low bits of a generator that wraps at 32 bits repeat after very few steps. Dropping
        // eight of them keeps the small remainders taken below from cycling.
        return state >> 8;
    };
    auto uniform = [&next](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() % 100000) / 100000.0f;
    };
    ClockSynthSetup s{};
    // The order of the draws defines each set-up: adding, removing or moving a call to next()
    // changes everything drawn after it.
    s.input = (next() % 4 == 0) ? uniform(100.0f, 400.0f) : 250.0f;
    s.bandwidth = next() % 2;
    s.fractional_feedback_allowed = next() % 4 == 0;
    for (uint32_t o = 0; o < CLOCK_SYNTH_OUTPUTS; ++o) {
        ClockSynthOutput &out = s.outputs[o];
        // Output 0 is enabled in every set-up, so there is at least one request to meet. The short
        // circuit also means that no number is drawn for it here.
        out.disabled = o > 0 && next() % 3 == 0;
        // A draw divisible by 8 selects a whole number from 0 to 699, so a request of zero can
        // occur on an enabled output.
        out.requested = (next() % 8 == 0) ? static_cast<float>(next() % 700) : uniform(1.0f, 800.0f);
        out.weight = (next() % 2) ? 1.0f : uniform(0.001f, 2.0f);
        out.fractional_allowed = next() % 3 == 0;
    }
    expectSameAsReference(s, "set-up " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClockMixed, ::testing::Range(0, 120));

}  // namespace
