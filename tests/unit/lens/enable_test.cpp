// Powering the lens port up, identifying the lens, and the checks before it.
#include <cmath>

#include "DebugLines.h"
#include "LensFixture.h"

namespace {

// Every operation that needs an identified lens, called once.
using LensOp = uint32_t (*)(lcctx *);
// Thirteen getters followed by nine commands. The index in a failure message counts from 0, so
// operation 13 is the first setter. The arguments 20 and 2.8 are ordinary ones, which leaves the
// lens as the only ground for refusal. Lambdas without captures convert to the plain function
// pointer.
const LensOp kNeedsLens[] = {
    [](lcctx *c) {
        uint8_t v;
        return zyApiFuncLCGetIsPrime(c, &v);
    },
    [](lcctx *c) {
        uint8_t v;
        return zyApiFuncLCGetIsZoom(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFocalLengthMin(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFocalLengthMax(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFStopMinCount(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFStopMaxCount(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFStopCount(c, &v);
    },
    [](lcctx *c) {
        float v;
        return zyApiFuncLCGetFStopMinVal(c, &v);
    },
    [](lcctx *c) {
        float v;
        return zyApiFuncLCGetFStopMaxVal(c, &v);
    },
    [](lcctx *c) {
        float v;
        return zyApiFuncLCGetFStopVal(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFocusState(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGetFocusBound(c, &v);
    },
    [](lcctx *c) {
        uint16_t v;
        return zyApiFuncLCGeISState(c, &v);
    },
    [](lcctx *c) { return zyApiFuncLCSetFStopCount(c, 20); },
    [](lcctx *c) { return zyApiFuncLCSetFStopVal(c, 2.8); },
    [](lcctx *c) { return zyApiFuncLCFStopOpen(c); },
    [](lcctx *c) { return zyApiFuncLCFStopClose(c); },
    [](lcctx *c) { return zyApiFuncLCFocusInfinity(c); },
    [](lcctx *c) { return zyApiFuncLCFocusMacro(c); },
    [](lcctx *c) { return zyApiFuncLCMoveFocus(c, 1); },
    [](lcctx *c) { return zyApiFuncLCISActivate(c); },
    [](lcctx *c) { return zyApiFuncLCISDeactivate(c); },
};

// The caller must have taken the words sent so far, or the check for silence would count them.
// Reading the enable state is the one getter that must still answer, and 7 is a marker that it has
// to overwrite with 0.
void expectAllRefused(LensCamera &c) {
    for (size_t i = 0; i < std::size(kNeedsLens); ++i)
        EXPECT_EQ(kNeedsLens[i](&c.lc), ZY_STATUS_LENS_NOT_ENABLED) << "operation " << i;
    EXPECT_TRUE(c.sentWords().empty()) << "nothing goes to the lens";
    uint8_t enabled = 7;
    EXPECT_EQ(zyApiFuncLCGetEnable(&c.lc, &enabled), ZY_STATUS_OK);
    EXPECT_EQ(enabled, 0);
}

constexpr uint32_t kTiming = 4166;
// Builds the value written to the serial port: the data byte in bits 0..7, bit 8, flag0 in bit 9,
// the constant bits 10..12 and the timing from bit 13 up. The parts do not overlap, so adding them
// equals an OR. portWord(0x0A, 1) is 0x1F0A + 0x208C000, or 0x208DF0A.
uint32_t portWord(uint32_t byte, uint32_t flag0) { return byte + 0x100 + flag0 * 0x200 + 0x1C00 + kTiming * 0x2000; }

class Enable : public LensTest {};

TEST_F(Enable, EverythingButEnableIsRefusedBeforeIt) {
    plug({ZYEMU_LENS_PRIME});
    expectAllRefused(cam());
}

TEST_F(Enable, IdentifiesEachKindOfLens) {
    struct Case {
        uint32_t kind;
        uint8_t prime, zoom;
        uint16_t focal_min, focal_max;
    };
    const Case cases[] = {{ZYEMU_LENS_PRIME, 1, 0, 50, 50}, {ZYEMU_LENS_ZOOM, 0, 1, 24, 105}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        // Starts each kind on an empty machine, since plug() checks the number of cameras and
        // cam() returns the first.
        TearDown();
        SetUp();
        plug({k.kind});
        LensCamera &c = cam();
        ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
        uint8_t u8 = 0;
        uint16_t u16 = 0;
        float f = 0;
        EXPECT_EQ(zyApiFuncLCGetEnable(&c.lc, &u8), ZY_STATUS_OK);
        EXPECT_EQ(u8, 1);
        EXPECT_EQ(zyApiFuncLCGetIsPrime(&c.lc, &u8), ZY_STATUS_OK);
        EXPECT_EQ(u8, k.prime);
        EXPECT_EQ(zyApiFuncLCGetIsZoom(&c.lc, &u8), ZY_STATUS_OK);
        EXPECT_EQ(u8, k.zoom);
        EXPECT_EQ(zyApiFuncLCGetFocalLengthMin(&c.lc, &u16), ZY_STATUS_OK);
        EXPECT_EQ(u16, k.focal_min);
        EXPECT_EQ(zyApiFuncLCGetFocalLengthMax(&c.lc, &u16), ZY_STATUS_OK);
        EXPECT_EQ(u16, k.focal_max);
        EXPECT_EQ(zyApiFuncLCGetFStopMinCount(&c.lc, &u16), ZY_STATUS_OK);
        // The emulated lens has raw apertures 16..72, and an index is 8 less: 8 and 64, which are
        // f/1.4 and f/16. The current index equals the minimum because the lens has just been
        // opened.
        EXPECT_EQ(u16, 8);
        EXPECT_EQ(zyApiFuncLCGetFStopMaxCount(&c.lc, &u16), ZY_STATUS_OK);
        EXPECT_EQ(u16, 64);
        EXPECT_EQ(zyApiFuncLCGetFStopCount(&c.lc, &u16), ZY_STATUS_OK);
        EXPECT_EQ(u16, 8);
        EXPECT_EQ(zyApiFuncLCGetFStopMinVal(&c.lc, &f), ZY_STATUS_OK);
        EXPECT_FLOAT_EQ(f, 1.4f);
        EXPECT_EQ(zyApiFuncLCGetFStopMaxVal(&c.lc, &f), ZY_STATUS_OK);
        EXPECT_FLOAT_EQ(f, 16.0f);
        EXPECT_EQ(zyApiFuncLCGetFStopVal(&c.lc, &f), ZY_STATUS_OK);
        EXPECT_FLOAT_EQ(f, 1.4f);
        LensCamera::Lens l = c.lens();
        EXPECT_EQ(l.powered, 1u);
        EXPECT_EQ(l.raw_aperture, 16u) << "identification ends with the aperture fully open";
    }
}

TEST_F(Enable, WordsOfThePowerUpAndTheIdentification) {
    plug({ZYEMU_LENS_ZOOM});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    std::vector<zyemu_access> trace(4096);
    uint32_t n = 0;
    ASSERT_EQ(zyemu_trace(c.id, trace.data(), static_cast<uint32_t>(trace.size()), &n), 0);
    std::vector<uint32_t> writes;
    // The trace also holds the reads that wait for the port, so only writes to it are kept.
    for (uint32_t i = 0; i < n; ++i)
        if (trace[i].reg == FPGA_REG_SERIAL_PORT && trace[i].is_write) writes.push_back(trace[i].value);
    // flag0 is the lens power: one word with it clear switches off, the next switches on, and it
    // stays set in the words that follow.
    std::vector<uint32_t> expected = {portWord(0, 0), portWord(0, 1)};
    // Forty data bytes in order, where those not set below are 0 and give the lens room to answer.
    // The pair 0x13 0x80 at 30 is the full open command, which is why the aperture stands at its
    // minimum after an enable.
    uint32_t sequence[40] = {};
    sequence[1] = sequence[3] = sequence[11] = 0x0A;
    sequence[10] = 0x80;
    sequence[12] = 0x98;
    sequence[13] = 0x01;
    sequence[20] = 0xB0;
    sequence[30] = 0x13;
    sequence[31] = 0x80;
    for (uint32_t b : sequence) expected.push_back(portWord(b, 1));
    EXPECT_EQ(writes, expected);
}

TEST_F(Enable, NoAnswerGives114ClearsTheStateAndPowersDown) {
    plug({ZYEMU_LENS_NONE});
    LensCamera &c = cam();
    EXPECT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_LENS_NO_ANSWER);
    std::vector<LensCamera::Word> words = c.sentWords();
    // 1 + 1 + 40 + 1. The identification runs to its end even when nothing answers, and only then
    // is the port powered down.
    ASSERT_EQ(words.size(), 43u) << "power-down, power-up, 40 words, power-down";
    EXPECT_EQ(words.back().flag0, 0u);
    EXPECT_EQ(words.back().byte, 0u);
    EXPECT_EQ(c.lens().powered, 0u);
    expectAllRefused(c);
}

TEST_F(Enable, ALensThatStopsAnsweringLeavesNothingBehind) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    // Takes the lens away behind the back of the context, which still holds the data of the first
    // identification.
    ASSERT_EQ(zyemu_set_lens(c.id, ZYEMU_LENS_NONE, 0, 0, 16, 72), 0);
    EXPECT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_LENS_NO_ANSWER);
    // Read straight from the state, because the getters would refuse and hide leftovers.
    EXPECT_EQ(c.lc.state.IsPrime, 0);
    EXPECT_EQ(c.lc.state.FocalLengthMax, 0);
    // Empties the trace, as expectAllRefused requires.
    c.sentWords();
    expectAllRefused(c);
}

TEST_F(Enable, DisablePowersDownAndRefusesAgain) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    c.sentWords();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 0), ZY_STATUS_OK);
    std::vector<LensCamera::Word> words = c.sentWords();
    // Switching off is a single word with flag0 clear, without any exchange with the lens.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].flag0, 0u);
    EXPECT_EQ(c.lens().powered, 0u);
    expectAllRefused(c);
    // And up again.
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    EXPECT_EQ(c.lens().powered, 1u);
}

TEST_F(Enable, MissingDriverEntriesGive38WithoutTraffic) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    c.sentWords();
    for (int missing = 0; missing < 2; ++missing) {
        // A fresh copy in each pass, so exactly one entry is missing. It ends with the pass, which
        // is why dal_hand is pointed back at the real table before the loop goes on.
        dalhand table = c.dal;
        if (missing == 0)
            table.SetReg = nullptr;
        else
            table.GetReg = nullptr;
        c.lc.dal_hand = &table;
        // Both directions check the driver entries before they touch the state. The maximum index
        // read below is still 64, which shows that the identified lens was not forgotten.
        EXPECT_EQ(zyApiFuncLCSetEnable(&c.lc, 0), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_REQUEST_FAILED);
        EXPECT_EQ(zyApiFuncLCFStopClose(&c.lc), ZY_STATUS_REQUEST_FAILED);
        uint16_t v = 0;
        EXPECT_EQ(zyApiFuncLCGetFocusBound(&c.lc, &v), ZY_STATUS_REQUEST_FAILED);
        // The cached getters need no port.
        EXPECT_EQ(zyApiFuncLCGetFStopMaxCount(&c.lc, &v), ZY_STATUS_OK);
        EXPECT_EQ(v, 64);
        c.lc.dal_hand = &c.dal;
    }
    EXPECT_TRUE(c.sentWords().empty());
}

TEST_F(Enable, TransferChecksItsArguments) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    // Set up before the calls, to collect the messages they log.
    DebugLines log;
    uint16_t buf[4] = {};
    // The transfer works below the enable check, so it can be called on a lens that was never
    // enabled.
    EXPECT_EQ(zyApiFuncLCTransfer(&c.lc, nullptr, buf, 4), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyApiFuncLCTransfer(&c.lc, buf, nullptr, 4), ZY_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(zyApiFuncLCTransfer(&c.lc, buf, buf, 0), ZY_STATUS_BAD_ARGUMENT);
    const char *names[] = {"wr_dat", "rd_dat", "size"};
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(lines[i].rfind(
                      std::string("zyApi: Fatal error: value (") + names[i] + ") is zero in:zyApi\\zyLensControl:", 0),
                  0u)
            << lines[i];
    // A negative count passes the check for zero and succeeds with no word moved.
    EXPECT_EQ(zyApiFuncLCTransfer(&c.lc, buf, buf, -3), ZY_STATUS_OK);
    EXPECT_TRUE(c.sentWords().empty()) << "a negative count sends nothing";
}

TEST_F(Enable, AFailedExchangeStopsTheSequenceAndKeepsTheState) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    c.sentWords();
    // The busy poll of the second word fails.
    ASSERT_EQ(zyemu_fail_requests(c.id, IOCTL_CAM_REG_READ, 3, 1), 0);
    EXPECT_EQ(zyApiFuncLCFStopClose(&c.lc), ZY_STATUS_DRIVER_REQUEST_FAILED);
    EXPECT_EQ(c.sentBytes(), (std::vector<uint32_t>{0x13, 0x58}));
    // The index is updated only after a complete exchange. Otherwise it would read 64 here,
    // although the command was cut off after two bytes.
    EXPECT_EQ(c.lc.state.FStopCount, 8);
}

TEST_F(Enable, TheLensRefusesAWordWithAnotherTiming) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    zyemu_counters before{}, after{};
    ASSERT_EQ(zyemu_get_counters(c.id, &before), 0);
    uint16_t answer = 0xFFFF;
    // A hello with timing 2000 where the lens expects 4166. The port accepts the word, so the
    // status is OK and only the lens can object.
    ASSERT_EQ(c.dal.SerialTransfer(&c.ctx, 0x0A, &answer, 1, 1, 1, 1, 2000), ZY_STATUS_OK);
    // The answer to a word arrives with the next one, so a 0 with the right timing fetches it. An
    // accepted hello would give 0xAA.
    ASSERT_EQ(c.dal.SerialTransfer(&c.ctx, 0x00, &answer, 1, 1, 1, 1, 4166), ZY_STATUS_OK);
    EXPECT_EQ(answer, 0) << "a refused hello is not acknowledged";
    ASSERT_EQ(zyemu_get_counters(c.id, &after), 0);
    // One error for two words: the second had the right timing and was not counted.
    EXPECT_EQ(after.protocol_errors, before.protocol_errors + 1);
}

}  // namespace

namespace {

// Bit 8 of the port when read, set while an exchange is still running.
constexpr uint32_t SerialBusy = 0x100;

TEST_F(Enable, AWordDuringTheExchangeIsAProtocolError) {
    plug({ZYEMU_LENS_PRIME});
    LensCamera &c = cam();
    ASSERT_EQ(zyApiFuncLCSetEnable(&c.lc, 1), ZY_STATUS_OK);
    zyemu_counters before{}, after{};
    ASSERT_EQ(zyemu_get_counters(c.id, &before), 0);
    // A hello, and another word before the port has finished the first.
    ASSERT_EQ(c.dal.SetReg(&c.ctx, FPGA_REG_SERIAL_PORT, portWord(0x0A, 1)), ZY_STATUS_OK);
    ASSERT_EQ(c.dal.SetReg(&c.ctx, FPGA_REG_SERIAL_PORT, portWord(0x0A, 1)), ZY_STATUS_OK);
    // Starts as busy so that the loop reads the port at least once. The limit of 100 reads turns a
    // port that never finishes into a failed check.
    uint32_t port = SerialBusy;
    for (int i = 0; i < 100 && (port & SerialBusy); ++i)
        ASSERT_EQ(c.dal.GetReg(&c.ctx, FPGA_REG_SERIAL_PORT, &port), 0u);
    ASSERT_EQ(port & SerialBusy, 0u);
    uint16_t answer = 0xFFFF;
    ASSERT_EQ(c.dal.SerialTransfer(&c.ctx, 0x00, &answer, 1, 1, 1, 1, 4166), ZY_STATUS_OK);
    EXPECT_EQ(answer, 0x00AA) << "the first hello is answered";
    // Had the second hello been taken as well, its 0xAA would appear here.
    ASSERT_EQ(c.dal.SerialTransfer(&c.ctx, 0x00, &answer, 1, 1, 1, 1, 4166), ZY_STATUS_OK);
    EXPECT_EQ(answer, 0) << "the second was not heard";
    ASSERT_EQ(zyemu_get_counters(c.id, &after), 0);
    EXPECT_EQ(after.protocol_errors, before.protocol_errors + 1);
}

}  // namespace
