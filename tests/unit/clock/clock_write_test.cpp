// Programming the emulated synthesiser through registers 38 and 39.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockWords240.h"
#include "DebugLines.h"
#include "SAL/SAL_WK_Clock.h"
#include "SalBoard.h"

namespace {

// Tests the programming of the clock synthesiser through a data and a control register, both by
// way of the library and by hand. A run writes 1 to control to hold the reset, then for each word
// the mask and value to data and the address to control, polling until the busy bit clears, and at
// last 0 to release and wait for the lock bit. The checks join three sources: the trace of
// register accesses, the frequencies handed back to the caller, and the clock the emulator decodes
// from the words it received. The emulated camera keeps its state between runs within one test,
// which several tests rely on to show recovery.
constexpr uint32_t kData = 38, kControl = 39;

// Drops the polling reads, whose number varies, and keeps the order, so each word's two writes sit
// at fixed positions in the result.
std::vector<zyemu_access> writesOnly(const std::vector<zyemu_access> &t) {
    std::vector<zyemu_access> w;
    for (const auto &a : t)
        if (a.is_write) w.push_back(a);
    return w;
}

class ClockWrite : public SalBoard {
protected:
    // The three arguments are both request and result: success replaces them with the frequencies
    // achieved, and the failing calls tested below leave the LVDS value as it was.
    uint32_t setClock(float &lvds, float &idelay, float &master) {
        return SAL_WK_Set_Clock(&ctx_, &lvds, &idelay, &master);
    }
};

TEST_F(ClockWrite, Programs240MHzWordByWordAndLocks) {
    float lvds = 240.0f, idelay = 200.0f, master = 30.0f;
    // The library prints a line for each busy read; the captured text is counted against the trace
    // further down.
    testing::internal::CaptureStdout();
    ASSERT_EQ(setClock(lvds, idelay, master), ZY_STATUS_OK);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lvds, 240.0f);
    EXPECT_EQ(idelay, 200.0f);
    EXPECT_EQ(master, 30.0f);

    const auto t = trace();
    const auto w = writesOnly(t);
    // With 23 words this is 48 writes: the reset, a data and control pair for each word, and the
    // release.
    ASSERT_EQ(w.size(), 2 + 2 * CLOCK_CONFIG_WORDS);
    EXPECT_EQ(w.front().reg, kControl);
    EXPECT_EQ(w.front().value, 1u);
    for (uint32_t i = 0; i < CLOCK_CONFIG_WORDS; ++i) {
        SCOPED_TRACE(i + 1);
        const ClockConfigWord &e = k240Words[i];
        EXPECT_EQ(w[1 + 2 * i].reg, kData);
        // The mask travels in the upper 16 bits and the value in the lower 16 of one data write.
        EXPECT_EQ(w[1 + 2 * i].value, (uint32_t(e.mask) << 16) | e.value);
        EXPECT_EQ(w[2 + 2 * i].reg, kControl);
        // The address starts at bit 2, and both low bits are set: bit 0 keeps the reset held, bit
        // 1 starts the word. Address 0x28 gives 0x28 * 4 + 3 = 0xA3.
        EXPECT_EQ(w[2 + 2 * i].value, uint32_t(e.address) * 4 + 3);
    }
    EXPECT_EQ(w.back().reg, kControl);
    EXPECT_EQ(w.back().value, 0u);

    // After every word the port is polled until it is no longer busy, and
    // every busy read is reported.
    size_t busy_reads = 0, words_seen = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        // Bit 1 of control means busy when read, but starts a word when written, so the direction
        // of the access has to be checked first.
        if (!t[i].is_write && t[i].reg == kControl && (t[i].value & 2)) ++busy_reads;
        // Both low bits set tells a word's start apart from the opening 1 and the closing 0.
        if (t[i].is_write && t[i].reg == kControl && (t[i].value & 3) == 3) {
            ++words_seen;
            size_t j = i + 1;
            while (j < t.size() && !t[j].is_write && (t[j].value & 2)) ++j;
            // The scan stops at the first read without the busy bit or at the next write. Stopping
            // at a write means the library moved on while the port was still busy.
            ASSERT_LT(j, t.size());
            EXPECT_FALSE(t[j].is_write) << "word " << words_seen << " not polled to the end";
        }
    }
    EXPECT_EQ(words_seen, CLOCK_CONFIG_WORDS);
    EXPECT_GT(busy_reads, 0u);
    size_t printed = 0;
    // Resuming one character after each hit counts every line once; the leading newline limits
    // hits to the start of a line.
    for (size_t p = out.find("\nBusy:2"); p != std::string::npos; p = out.find("\nBusy:2", p + 1)) ++printed;
    EXPECT_EQ(printed, busy_reads);
    // The last access is the read that saw the lock.
    EXPECT_FALSE(t.back().is_write);
    EXPECT_EQ(t.back().reg, kControl);
    // On a read, bit 0 of control is the lock.
    EXPECT_EQ(t.back().value & 1, 1u);

    const zyemu_clock c = clock();
    EXPECT_EQ(c.locked, 1u);
    EXPECT_EQ(c.reconfigurations, 1u);
    EXPECT_EQ(c.D, 5u);
    EXPECT_EQ(c.M, 24.0);
    zyemu_counters counters{};
    ASSERT_EQ(zyemu_get_counters(cam_, &counters), 0);
    EXPECT_EQ(counters.protocol_errors, 0u);
}

// The board runs at what the library says it achieved.
TEST_F(ClockWrite, EmulatorDecodesTheSameFrequencies) {
    const float requests[] = {120.0f, 150.5f, 200.0f, 240.0f, 271.5f, 300.0f, 333.5f, 399.0f, 450.5f, 480.0f};
    // The requests run one after another on the same camera, so each one also shows that a running
    // clock can be programmed again.
    for (float r : requests) {
        SCOPED_TRACE(r);
        float lvds = r, idelay = 200.0f, master = 30.0f;
        testing::internal::CaptureStdout();
        const uint32_t st = setClock(lvds, idelay, master);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(st, ZY_STATUS_OK);
        // The library hands back frequencies but no dividers, so the search is repeated here to
        // learn the D, M and VCO the emulator should have decoded.
        ClockSynthSetup s;
        SAL_WK_ClockSetupDefaults(&s, r, 200.0f, 30.0f);
        SAL_WK_FindClockDividers(&s);
        const zyemu_clock c = clock();
        EXPECT_EQ(c.locked, 1u);
        EXPECT_EQ(c.D, s.D);
        EXPECT_EQ(c.M, static_cast<double>(s.M));
        EXPECT_NEAR(c.vco_mhz, s.vco, 1e-3);
        // lvds now holds the achieved frequency, not the request: for 480 it is about 480.769.
        EXPECT_NEAR(c.output_mhz[0], lvds, 1e-3);
        EXPECT_NEAR(c.output_mhz[1], idelay, 1e-3);
        EXPECT_NEAR(c.output_mhz[2], master, 1e-3);
        for (int o = 3; o < 7; ++o) EXPECT_EQ(c.output_mhz[o], 0.0);
    }
}

// An exact 480 needs a VCO of 960 MHz with divider 2, so M / D = 96 / 25, and M ends at 64. D 13
// and M 50 give 961.538 MHz, which dividers 2, 5 and 32 turn into the three frequencies below.
TEST_F(ClockWrite, Request480SettlesOnD13M50) {
    float lvds = 480.0f, idelay = 200.0f, master = 30.0f;
    testing::internal::CaptureStdout();
    ASSERT_EQ(setClock(lvds, idelay, master), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(lvds, 480.769f, 1e-3);
    EXPECT_NEAR(idelay, 192.308f, 1e-3);
    EXPECT_NEAR(master, 30.048f, 1e-3);
    const zyemu_clock c = clock();
    EXPECT_EQ(c.D, 13u);
    EXPECT_EQ(c.M, 50.0);
    EXPECT_NEAR(c.output_mhz[0], 250.0 * 50 / 13 / 2, 1e-6);
}

TEST_F(ClockWrite, NullArgumentsAreNamedInOrder) {
    DebugLines log;
    float a = 240.0f, b = 200.0f, c = 30.0f;
    // The first three calls each lack two arguments, and the log must name the earlier one, which
    // fixes the order of the checks.
    EXPECT_EQ(SAL_WK_Set_Clock(nullptr, nullptr, &b, &c), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(SAL_WK_Set_Clock(&ctx_, nullptr, nullptr, &c), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(SAL_WK_Set_Clock(&ctx_, &a, nullptr, nullptr), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(SAL_WK_Set_Clock(&ctx_, &a, &b, nullptr), ZY_STATUS_BAD_ARGUMENT);
    const auto lines = log.lines();
    const char *names[] = {"ctx", "cmv_lvds_clk", "idelaye2_refclk", "cmv_master_clock"};
    // Four calls give four lines, so a call stops at its first missing argument.
    ASSERT_EQ(lines.size(), 4u);
    // rfind from position 0 compared with 0 asks whether the line starts with the text; what
    // follows it is left open.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(
            lines[i].rfind(std::string("zyApi: Fatal error: value (") + names[i] + ") is zero in:SAL\\SAL_WK:", 0), 0u)
            << lines[i];
    EXPECT_TRUE(writesOnly(trace()).empty());
    EXPECT_EQ(a, 240.0f);
}

TEST_F(ClockWrite, UnreachableRequestWritesNothing) {
    DebugLines log;
    float lvds = 100000.0f, idelay = 200.0f, master = 30.0f;
    EXPECT_EQ(setClock(lvds, idelay, master), ZY_STATUS_REQUEST_FAILED);
    // Not even the reset is written: the setting is refused before the first access, which is why
    // the power-on clock keeps running.
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(lvds, 100000.0f);
    EXPECT_TRUE(log.contains("SAL_WK_WriteClockConfig - no valid clock setting"));
    EXPECT_EQ(clock().locked, 1u);  // still the power-on setting
}

TEST_F(ClockWrite, MissingRegisterAccessIsRefused) {
    // dal_ refers to the same handler table that ctx_ points to, so clearing the slot here takes
    // it away from the library too. SetReg is still present, yet nothing may be written when the
    // polling read is missing.
    dal_.GetReg = nullptr;
    float lvds = 240.0f, idelay = 200.0f, master = 30.0f;
    EXPECT_EQ(setClock(lvds, idelay, master), ZY_STATUS_REQUEST_FAILED);
    EXPECT_TRUE(trace().empty());
}

// Settings the search never produces, written the same way: the synthesiser
// takes the words but does not lock, and the wait gives up with 10.
struct InvalidCase {
    const char *name;
    // Changes a setting that the search has already filled in; a plain function pointer is enough
    // because the lambdas capture nothing.
    void (*change)(ClockSynthSetup &);
};

TEST_F(ClockWrite, InvalidSettingsDoNotLock) {
    // Each case starts from D 5 and M 24 with a VCO of 1200 MHz. The limits of 600 and 1400 are
    // themselves outside the range, so a VCO exactly on one must not lock.
    const InvalidCase cases[] = {
        {"VCO above range", [](ClockSynthSetup &s) { s.D = 2; }},    // 3000 MHz
        {"VCO exactly 600", [](ClockSynthSetup &s) { s.M = 12; }},   // 250 * 12 / 5
        {"VCO exactly 1400", [](ClockSynthSetup &s) { s.M = 28; }},  // 250 * 28 / 5
        {"output divider above 128", [](ClockSynthSetup &s) { s.outputs[2].divider = 129; }},
        {"D above 106",
         [](ClockSynthSetup &s) {
             s.D = 107;
             s.M = 64;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DebugLines log;
        ClockSynthSetup s;
        SAL_WK_ClockSetupDefaults(&s, 240.0f, 200.0f, 30.0f);
        SAL_WK_FindClockDividers(&s);
        c.change(s);
        ClockConfigWord words[CLOCK_CONFIG_WORDS];
        // Either outcome is accepted: the builder refuses the setting, and then the writer must do
        // the same without touching a register, or the words go out and the lock never comes.
        if (SAL_WK_BuildClockConfig(&s, words) != ZY_STATUS_OK) {
            // Refused before anything is written.
            EXPECT_EQ(SAL_WK_WriteClockConfig(&ctx_, &s), ZY_STATUS_REQUEST_FAILED);
            EXPECT_TRUE(trace().empty());
            continue;
        }
        EXPECT_EQ(SAL_WK_WriteClockConfig(&ctx_, &s), ZY_STATUS_TIMEOUT);
        EXPECT_TRUE(log.contains("SAL_WK_WriteClockConfig - clock synthesiser did not lock"));
        const zyemu_clock clk = clock();
        EXPECT_EQ(clk.locked, 0u);
        EXPECT_EQ(clk.valid, 0u);
        EXPECT_EQ(clk.output_mhz[0], 0.0);
        // Empties the trace, since a later case may require that nothing was accessed.
        trace();
    }
}

// The port driven by hand: the 240 MHz words with one of them spoiled.
class ClockPort : public ClockWrite {
protected:
    // The data register has to be filled first, because the control write starts the transfer. A
    // failed ASSERT leaves this helper alone; the caller carries on with its next word.
    void writeWord(uint16_t address, uint16_t value, uint16_t mask) {
        ASSERT_EQ(dal_.SetReg(&dctx_, kData, (uint32_t(mask) << 16) | value), ZY_STATUS_OK);
        ASSERT_EQ(dal_.SetReg(&dctx_, kControl, uint32_t(address) * 4 + 3), ZY_STATUS_OK);
        // Starting with the busy bit set makes the loop read at least once.
        uint32_t v = 2;
        for (int i = 0; i < 10 && (v & 2); ++i) ASSERT_EQ(dal_.GetReg(&dctx_, kControl, &v), ZY_STATUS_OK);
        ASSERT_EQ(v & 2, 0u);
    }
    // True when the lock bit shows within a few reads after the release.
    bool programAndRelease(uint32_t spoil, uint16_t value) {
        // EXPECT is used because ASSERT needs a function returning void. Writing 1 starts a fresh
        // reconfiguration, whatever state the last run left.
        EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 1), ZY_STATUS_OK);
        for (uint32_t i = 0; i < CLOCK_CONFIG_WORDS; ++i) {
            const ClockConfigWord &e = k240Words[i];
            // Only the value is replaced; the spoiled word keeps its address and mask.
            writeWord(e.address, i == spoil ? value : e.value, e.mask);
        }
        EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 0), ZY_STATUS_OK);
        uint32_t v = 0;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(dal_.GetReg(&dctx_, kControl, &v), ZY_STATUS_OK);
            if (v & 1) return true;
        }
        return false;
    }
    uint32_t protocolErrors() {
        zyemu_counters c{};
        EXPECT_EQ(zyemu_get_counters(cam_, &c), 0);
        return c.protocol_errors;
    }
};

TEST_F(ClockPort, UnspoiledWordsLock) {
    // An index one past the last word matches none, so all words go out as they are and the value
    // 0 is unused.
    EXPECT_TRUE(programAndRelease(CLOCK_CONFIG_WORDS, 0));
    EXPECT_EQ(clock().output_mhz[0], 240.0);
    EXPECT_EQ(protocolErrors(), 0u);
}

TEST_F(ClockPort, SpoiledWordsDoNotLock) {
    struct Spoil {
        const char *what;
        uint32_t index;  // into the 23 words
        uint16_t value;
    };
    // Most values are near misses. M 24 is 12 * 64 + 12 = 0x030C, so 0x030D counts 25 without the
    // edge bit, while 0x034D is a consistent M 26 whose lock and filter rows do not fit. The lock
    // count of 400 is 0x190, one below the 0x0191 used here. Table B's 0x3E8 packs into 0x9900 and
    // 0x8800, each one bit away from the loop filter values.
    const Spoil spoils[] = {
        {"power word", 0, 0xFFFE},
        {"output 0 edge disagrees with its divider", 2, 0x0000},
        {"output 1 divider 1 without its edge bit", 3, 0x0001},
        {"D edge missing", 15, 0x0083},
        {"M counter disagrees with its edge bit", 16, 0x030D},
        {"M 26 against the lock and filter rows of M 24", 16, 0x034D},
        {"lock count", 18, 0x0191},
        {"feedback delay", 19, 0x7801},
        {"unlock count", 19, 0x7C02},
        {"reference delay", 20, 0x7BE9},
        {"saturation", 20, 0x7FE8},
        {"loop filter high word", 21, 0x9800},
        {"loop filter low word", 22, 0x8810},
    };
    for (const auto &s : spoils) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(programAndRelease(s.index, s.value));
        const zyemu_clock c = clock();
        EXPECT_EQ(c.valid, 0u);
        EXPECT_EQ(c.output_mhz[0], 0.0);
    }
    // And the good words lock again afterwards.
    EXPECT_TRUE(programAndRelease(CLOCK_CONFIG_WORDS, 0));
    // Wrong contents are no protocol error: that counter is about how the port is driven, not
    // about what the words say.
    EXPECT_EQ(protocolErrors(), 0u);
}

TEST_F(ClockPort, FilterOfEitherBandwidthLocks) {
    // Table A's entry for M 24 is 0x063.
    const uint16_t f = 0x063;
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 1), ZY_STATUS_OK);
    // The first 21 words do not depend on the bandwidth and go out unchanged; the two filter words
    // that follow are built from f, as 0x0100 and 0x8090.
    for (uint32_t i = 0; i < 21; ++i) writeWord(k240Words[i].address, k240Words[i].value, k240Words[i].mask);
    writeWord(0x4E, static_cast<uint16_t>((f & 0x200) * 64 + (f & 0x180) * 16 + (f & 0x40) * 4), 0x66FF);
    writeWord(0x4F, static_cast<uint16_t>((f & 0x20) * 1024 + (f & 0x18) * 256 + (f & 0x6) * 64 + (f & 0x1) * 16),
              0x666F);
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 0), ZY_STATUS_OK);
    uint32_t v = 0;
    for (int i = 0; i < 10 && !(v & 1); ++i) EXPECT_EQ(dal_.GetReg(&dctx_, kControl, &v), ZY_STATUS_OK);
    EXPECT_EQ(v & 1, 1u);
}

TEST_F(ClockPort, ProtocolErrorsAreCountedAndChangeNothing) {
    // A word outside a reconfiguration.
    EXPECT_EQ(dal_.SetReg(&dctx_, kData, 0x00000000), ZY_STATUS_OK);
    // No 1 was written to control before this, so the word comes without the reset held.
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 0x28 * 4 + 3), ZY_STATUS_OK);
    EXPECT_EQ(protocolErrors(), 1u);
    // A command that is none of reset, release and word.
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 2), ZY_STATUS_OK);
    EXPECT_EQ(protocolErrors(), 2u);
    // A word while the previous one is still busy.
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 1), ZY_STATUS_OK);
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 0x28 * 4 + 3), ZY_STATUS_OK);
    // Nothing is read between the two writes, so the first word has had no poll to finish it.
    EXPECT_EQ(dal_.SetReg(&dctx_, kControl, 0x28 * 4 + 3), ZY_STATUS_OK);
    EXPECT_EQ(protocolErrors(), 3u);
    uint32_t v = 2;  // let the word complete
    for (int i = 0; i < 10 && (v & 2); ++i) EXPECT_EQ(dal_.GetReg(&dctx_, kControl, &v), ZY_STATUS_OK);
    EXPECT_EQ(v & 2, 0u);
    // A zero power word goes through the port properly and merely prevents the lock, so the error
    // count stays at 3.
    EXPECT_FALSE(programAndRelease(0, 0x0000));
    EXPECT_EQ(protocolErrors(), 3u);
}

TEST_F(ClockWrite, StuckPortGivesUpWithTimeout) {
    ASSERT_EQ(zyemu_set_clock_fault(cam_, ZYEMU_CLOCK_STUCK_BUSY), 0);
    DebugLines log;
    float lvds = 240.0f, idelay = 200.0f, master = 30.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(setClock(lvds, idelay, master), ZY_STATUS_TIMEOUT);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.contains("SAL_WK_WriteClockConfig - clock synthesiser stays busy at address 0x28"));
    // The status is logged twice, by the writer that met the busy port and by the caller that
    // passes 10 on.
    EXPECT_TRUE(log.contains("Error on SAL call (10) - SAL_WK_WriteClockConfig(ctx, &setup)"));
    // Nothing after the first word.
    EXPECT_EQ(writesOnly(trace()).size(), 3u);
    EXPECT_EQ(lvds, 240.0f);
}

TEST_F(ClockWrite, NoLockGivesUpWithTimeout) {
    ASSERT_EQ(zyemu_set_clock_fault(cam_, ZYEMU_CLOCK_NEVER_LOCK), 0);
    DebugLines log;
    float lvds = 300.0f, idelay = 200.0f, master = 30.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(setClock(lvds, idelay, master), ZY_STATUS_TIMEOUT);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.contains("SAL_WK_WriteClockConfig - clock synthesiser did not lock"));
    EXPECT_EQ(lvds, 300.0f);
    EXPECT_EQ(clock().locked, 0u);
    // With the fault cleared, the same request must succeed on the same open camera. lvds still
    // holds 300 because the failed call did not change it.
    ASSERT_EQ(zyemu_set_clock_fault(cam_, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(setClock(lvds, idelay, master), ZY_STATUS_OK);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(clock().output_mhz[0], 300.0);
}

}  // namespace
