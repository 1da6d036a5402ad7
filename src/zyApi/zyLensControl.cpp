/*
 * Drives a lens through the serial port of the device layer, one word at a time, and keeps what
 * the lens reported in ctx->state. zyApiFuncLCSetEnable must succeed first: it fills that state,
 * and the lens commands and cached getters refuse until then. A command fills a fixed-length
 * sequence, sends it through zyApiFuncLCTransfer and finds the answers in the same buffer.
 * Apertures are indexes into FStopTable, and moves are relative, so the tracked FStopCount has to
 * follow each successful move. Nothing here locks the state.
 */
#include "zyApi/zyLensControl.h"

#include <cmath>
#include <cstring>

#include "Base/zyApiLog.h"
#include "Platform/Platform.h"

#define LC_MODULE "zyApi\\zyLensControl"

// Indexed by the lens's raw aperture minus 8: raw 8 is index 0 (f/1) and raw 96 is index 88
// (f/45). Each row of eight spans one full stop, so index 16 is f/2 and index 24 is f/2.8. The
// values must stay ascending, because zyApiFuncLCSetFStopVal compares against the entries at both
// ends of the lens's range.
const double FStopTable[kFStopTableSize] = {
    1,   1.04,  1.1,   1.14, 1.19,  1.2,   1.3,   1.35,   //
    1.4, 1.48,  1.54,  1.6,  1.68,  1.76,  1.8,   1.92,   //
    2,   2.09,  2.18,  2.2,  2.38,  2.5,   2.59,  2.71,   //
    2.8, 2.95,  3.08,  3.2,  3.36,  3.5,   3.67,  3.83,   //
    4,   4.18,  4.36,  4.5,  4.76,  5,     5.19,  5.42,   //
    5.6, 5.91,  6.17,  6.3,  6.73,  7.1,   7.34,  7.66,   //
    8,   8.35,  8.72,  9,    9.51,  10,    10.37, 10.83,  //
    11,  11.81, 12.34, 13,   13.45, 14,    14.67, 15.32,  //
    16,  16.71, 17.45, 18,   19.03, 19.87, 20,    21.67,  //
    22,  23.63, 24.68, 25,   26.91, 28.1,  29,    30.64,  //
    32,  33.42, 34.9,  36,   38.05, 40,    41.5,  43.34,  //
    45,
};

namespace {

constexpr uint16_t kTiming = 4166;
// The answer that power-up expects at two places before it accepts the lens.
constexpr uint16_t kAck = 0x00AA;
constexpr uint16_t kKindPrime = 0x0081;
constexpr uint16_t kKindZoom = 0x0091;
constexpr uint8_t kRawApertureBase = 8;

// All three functions must be present, though only SerialTransfer is called in this code. The
// caller checks ctx for null first.
bool hasRegisterOps(const lcctx *ctx) {
    return ctx->dal_hand != nullptr && ctx->dal_hand->SetReg != nullptr && ctx->dal_hand->GetReg != nullptr &&
           ctx->dal_hand->SerialTransfer != nullptr;
}

// One word with flag0 given: the power-down word and the first power-up word.
uint32_t sendPowerWord(lcctx *ctx, int8_t flag0) {
    // The answer is received only because the call needs a place for it; it is dropped. The caller
    // must have checked the port with hasRegisterOps.
    uint16_t answer = 0;
    return ctx->dal_hand->SerialTransfer(ctx->dal_ctx, 0, &answer, flag0, 1, 1, 1, kTiming);
}

// The common checks of every operation that talks to the lens.
uint32_t checkEnabledWithPort(const lcctx *ctx) {
    // Tested before the port, so a lens that is off reports ZY_STATUS_LENS_NOT_ENABLED even when
    // the port is missing too.
    if (!ctx->state.IsEnabled) return ZY_STATUS_LENS_NOT_ENABLED;
    if (!hasRegisterOps(ctx)) return ZY_STATUS_REQUEST_FAILED;
    return ZY_STATUS_OK;
}

// Sends a sequence of `count` words, zero except the (position, byte) pairs given.
struct Word {
    // Index in the sequence, which must be below the buffer's length; the answer to that word
    // lands at the same index.
    int position;
    uint16_t byte;
};
// The length comes from the caller's array, so the array size is part of each command: the zero
// words after a command make room for later answers. It has to fit an int8_t, at most 127; the
// longest here is 40. After a failure the buffer mixes answers with unsent words and must not be
// read.
template <size_t N, size_t M>
uint32_t sendSequence(lcctx *ctx, uint16_t (&buffer)[N], const Word (&words)[M]) {
    std::memset(buffer, 0, sizeof buffer);
    for (const Word &w : words) buffer[w.position] = w.byte;
    return zyApiFuncLCTransfer(ctx, buffer, buffer, static_cast<int8_t>(N));
}

// Also catches a raw aperture below 8: raw 7 minus 8 wraps to 65535 in 16 bits.
bool inTable(uint16_t index) { return index < kFStopTableSize; }

uint32_t deliverFStop(lcctx *ctx, uint16_t index, float *value) {
    // A lens reporting a raw aperture outside 8..96 has no f-number.
    if (!inTable(index)) return ZY_STATUS_BAD_VALUE;
    *value = static_cast<float>(FStopTable[index]);
    return ZY_STATUS_OK;
}

}  // namespace

// Sends the words in order and stores each answer at the index of its word. The first failure ends
// it, with the earlier words already sent and no retry.
uint32_t zyApiFuncLCTransfer(lcctx *ctx, const uint16_t *wr_dat, uint16_t *rd_dat, int8_t size) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    if (!hasRegisterOps(ctx)) return ZY_STATUS_REQUEST_FAILED;
    ZY_CHECK_VALUE(wr_dat, "wr_dat", LC_MODULE);
    ZY_CHECK_VALUE(rd_dat, "rd_dat", LC_MODULE);
    ZY_CHECK_VALUE(size, "size", LC_MODULE);
    for (int8_t i = 0; i < size; ++i) {
        // wr_dat and rd_dat may be one buffer: take the word before its answer lands.
        uint16_t word = wr_dat[i];
        uint32_t status = ctx->dal_hand->SerialTransfer(ctx->dal_ctx, word, &rd_dat[i], 1, 1, 1, 1, kTiming);
        if (status != ZY_STATUS_OK) return status;
        // A pause follows each word, so the 40 words of power-up spend about 40 ms here alone.
        plat::sleepMs(1);
    }
    return ZY_STATUS_OK;
}

// Answers from the state without serial traffic, so no port is needed. The values date from
// power-up or, for FStopCount, from the last successful aperture move.
#define LC_CACHED_GETTER(fn, type, field)                             \
    uint32_t fn(lcctx *ctx, type *value) {                            \
        ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);                        \
        ZY_CHECK_VALUE(value, "val", LC_MODULE);                      \
        if (!ctx->state.IsEnabled) return ZY_STATUS_LENS_NOT_ENABLED; \
        *value = ctx->state.field;                                    \
        return ZY_STATUS_OK;                                          \
    }

LC_CACHED_GETTER(zyApiFuncLCGetIsPrime, uint8_t, IsPrime)
LC_CACHED_GETTER(zyApiFuncLCGetIsZoom, uint8_t, IsZoom)
LC_CACHED_GETTER(zyApiFuncLCGetFocalLengthMin, uint16_t, FocalLengthMin)
LC_CACHED_GETTER(zyApiFuncLCGetFocalLengthMax, uint16_t, FocalLengthMax)
LC_CACHED_GETTER(zyApiFuncLCGetFStopMinCount, uint16_t, FStopMinCount)
LC_CACHED_GETTER(zyApiFuncLCGetFStopMaxCount, uint16_t, FStopMaxCount)
LC_CACHED_GETTER(zyApiFuncLCGetFStopCount, uint16_t, FStopCount)

#define LC_FSTOP_GETTER(fn, field)                                    \
    uint32_t fn(lcctx *ctx, float *value) {                           \
        ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);                        \
        ZY_CHECK_VALUE(value, "val", LC_MODULE);                      \
        if (!ctx->state.IsEnabled) return ZY_STATUS_LENS_NOT_ENABLED; \
        return deliverFStop(ctx, ctx->state.field, value);            \
    }

LC_FSTOP_GETTER(zyApiFuncLCGetFStopMinVal, FStopMinCount)
LC_FSTOP_GETTER(zyApiFuncLCGetFStopMaxVal, FStopMaxCount)
LC_FSTOP_GETTER(zyApiFuncLCGetFStopVal, FStopCount)

uint32_t zyApiFuncLCGetEnable(lcctx *ctx, uint8_t *value) {
    // Has no enabled check, so that it can report 0 for a lens that is off.
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    ZY_CHECK_VALUE(value, "val", LC_MODULE);
    *value = ctx->state.IsEnabled;
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCSetEnable(lcctx *ctx, uint8_t enable) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    if (!hasRegisterOps(ctx)) return ZY_STATUS_REQUEST_FAILED;
    LensControlState &s = ctx->state;
    if (enable == 0) {
        // IsEnabled is cleared only after the power-down word went through; on failure the lens
        // still counts as enabled.
        uint32_t status = sendPowerWord(ctx, 0);
        if (status != ZY_STATUS_OK) return status;
        plat::sleepMs(1);
        s.IsEnabled = 0;
        return ZY_STATUS_OK;
    }
    // Switching on begins with the power-down word and does not look at IsEnabled, so enabling an
    // enabled lens restarts it.
    uint32_t status = sendPowerWord(ctx, 0);
    if (status != ZY_STATUS_OK) return status;
    plat::sleepMs(100);
    status = sendPowerWord(ctx, 1);
    if (status != ZY_STATUS_OK) return status;
    plat::sleepMs(100);
    // Drops what an earlier power-up left. IsPrime and IsZoom are only ever set to 1 below, so
    // they rely on this, and a failure from here on leaves the lens disabled.
    std::memset(&s, 0, sizeof s);

    uint16_t w[40];
    // The positions are tied to the reads below: the words at 1 and 3 are acknowledged at 2 and 4,
    // and moving a word would break the fixed answer indexes. The last pair, 0x13 and 0x80, is the
    // one zyApiFuncLCFStopOpen sends.
    status = sendSequence(
        ctx, w,
        {{1, 0x0A}, {3, 0x0A}, {10, 0x80}, {11, 0x0A}, {12, 0x98}, {13, 0x01}, {20, 0xB0}, {30, 0x13}, {31, 0x80}});
    if (status != ZY_STATUS_OK) return status;
    if (w[2] != kAck || w[4] != kAck) {
        // A lens that did not acknowledge is powered down again. If that fails as well, its status
        // is returned instead of ZY_STATUS_LENS_NO_ANSWER.
        status = sendPowerWord(ctx, 0);
        return status != ZY_STATUS_OK ? status : ZY_STATUS_LENS_NO_ANSWER;
    }
    // Any other kind leaves both flags 0, and the lens is still enabled.
    if (w[11] == kKindPrime) s.IsPrime = 1;
    if (w[11] == kKindZoom) s.IsZoom = 1;
    s.IsEnabled = 1;
    s.ISActive = 0;
    // High byte first: answers 1 and 44 give 1 * 256 + 44 = 300.
    s.FocalLengthMin = static_cast<uint16_t>(w[13] * 256 + w[14]);
    s.FocalLengthMax = static_cast<uint16_t>(w[15] * 256 + w[16]);
    // Raw 24 gives index 16 (f/2). A raw value below 8 wraps to a large index, which inTable later
    // rejects.
    s.FStopMinCount = static_cast<uint16_t>(w[22] - kRawApertureBase);
    // The sequence ended with the open command, so tracking starts at the widest aperture.
    s.FStopCount = s.FStopMinCount;
    s.FStopMaxCount = static_cast<uint16_t>(w[23] - kRawApertureBase);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCFStopOpen(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[8];
    // 0x80 is -128 as a signed byte, more than the table's whole span of 88, so it is enough from
    // any index. The state is then set to the end of the range, not computed from the step.
    status = sendSequence(ctx, w, {{0, 0x13}, {1, 0x80}});
    if (status == ZY_STATUS_OK) ctx->state.FStopCount = ctx->state.FStopMinCount;
    return status;
}

uint32_t zyApiFuncLCFStopClose(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[8];
    // 0x58 is 88, the distance from the first table index to the last, so it covers the range from
    // any start.
    status = sendSequence(ctx, w, {{0, 0x13}, {1, 0x58}});
    if (status == ZY_STATUS_OK) ctx->state.FStopCount = ctx->state.FStopMaxCount;
    return status;
}

uint32_t zyApiFuncLCSetFStopCount(lcctx *ctx, uint16_t index) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    LensControlState &s = ctx->state;
    // An index outside the lens's range is not refused but becomes a full move to the nearer end.
    if (index < s.FStopMinCount) return zyApiFuncLCFStopOpen(ctx);
    if (index > s.FStopMaxCount) return zyApiFuncLCFStopClose(ctx);
    // Two's complement in 8 bits: a move toward a wider aperture is 256 minus its size.
    uint16_t step = static_cast<uint16_t>((index - s.FStopCount) & 0xFF);
    // From index 16 to 24 the step is 8; back from 24 to 16 it is -8, sent as 0xF8. Being
    // relative, it is right only while FStopCount matches the lens, hence the update only after
    // success.
    uint16_t w[6];
    status = sendSequence(ctx, w, {{0, 0x07}, {1, 0x13}, {2, step}});
    if (status == ZY_STATUS_OK) s.FStopCount = index;
    return status;
}

uint16_t zyApiFuncLCNearestFStopIndex(double f_number) {
    double best = 10000.0;
    uint16_t index = 0;
    for (uint16_t i = 0; i < kFStopTableSize; ++i) {
        double distance = std::fabs(FStopTable[i] - f_number);
        // On a tie the later entry wins: 40.75 lies 0.75 from both 40 and 41.5 and gives index 86,
        // the 41.5. NaN, or a number more than 10000 from each entry, never passes this test and
        // leaves index 0.
        if (distance <= best) {
            best = distance;
            index = i;
        }
    }
    return index;
}

uint32_t zyApiFuncLCSetFStopVal(lcctx *ctx, double f_number) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    const LensControlState &s = ctx->state;
    // Not a number has no nearest entry, and a range outside the table has no f-numbers.
    if (std::isnan(f_number) || !inTable(s.FStopMinCount) || !inTable(s.FStopMaxCount)) return ZY_STATUS_BAD_VALUE;
    // Numbers beyond the lens's range, infinities included, go to an end without a search, so the
    // search below yields an index inside the range. For example, 6.0 is nearest to 5.91, which is
    // index 41.
    if (FStopTable[s.FStopMinCount] > f_number) return zyApiFuncLCFStopOpen(ctx);
    if (f_number > FStopTable[s.FStopMaxCount]) return zyApiFuncLCFStopClose(ctx);
    return zyApiFuncLCSetFStopCount(ctx, zyApiFuncLCNearestFStopIndex(f_number));
}

uint32_t zyApiFuncLCFocusInfinity(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[6];
    // Success means that the words were sent, not that the focus has arrived; the answers are
    // dropped.
    return sendSequence(ctx, w, {{0, 0x05}});
}

uint32_t zyApiFuncLCFocusMacro(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[6];
    return sendSequence(ctx, w, {{0, 0x06}});
}

uint32_t zyApiFuncLCMoveFocus(lcctx *ctx, uint16_t steps) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    // The count travels as two bytes, high first: 300 is 0x012C and is sent as 0x01, 0x2C.
    uint16_t w[15];
    return sendSequence(ctx, w,
                        {{5, 0x44}, {6, static_cast<uint16_t>(steps >> 8)}, {7, static_cast<uint16_t>(steps & 0xFF)}});
}

uint32_t zyApiFuncLCGetFocusState(lcctx *ctx, uint16_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    ZY_CHECK_VALUE(value, "val", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[19];
    // The answer is read two places after the query, at 17. Its bit 0x80 is inverted: set gives 0,
    // clear gives 1. On failure value is not written.
    status = sendSequence(ctx, w, {{15, 0x90}});
    if (status != ZY_STATUS_OK) return status;
    *value = (w[17] & 0x80) ? 0 : 1;
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCGetFocusBound(lcctx *ctx, uint16_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    ZY_CHECK_VALUE(value, "val", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[9];
    // The same query byte as for the focus state, in a shorter sequence, with the answer again two
    // places on. Here bit 0x10 is used as it stands.
    status = sendSequence(ctx, w, {{4, 0x90}});
    if (status != ZY_STATUS_OK) return status;
    *value = (w[6] & 0x10) ? 1 : 0;
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCGeISState(lcctx *ctx, uint16_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    ZY_CHECK_VALUE(value, "val", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    uint16_t w[13];
    // Asks the lens itself and does not consult or update ISActive. The answer is read three
    // places after the query.
    status = sendSequence(ctx, w, {{6, 0x91}});
    if (status != ZY_STATUS_OK) return status;
    *value = (w[9] & 0x04) ? 1 : 0;
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCISActivate(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    // Already active by our own record: nothing is sent and the one-second wait is skipped.
    if (ctx->state.ISActive) return ZY_STATUS_OK;
    uint16_t w[22];
    status = sendSequence(ctx, w,
                          {{0, 0x0A}, {1, 0x0A}, {2, 0x0A}, {3, 0x0A}, {9, 0x0F}, {10, 0xC0}, {11, 0x91}, {12, 0xA9}});
    if (status != ZY_STATUS_OK) return status;
    ctx->state.ISActive = 1;
    // Blocks the calling thread for a second, after the flag is set.
    plat::sleepMs(1000);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncLCISDeactivate(lcctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", LC_MODULE);
    uint32_t status = checkEnabledWithPort(ctx);
    if (status != ZY_STATUS_OK) return status;
    // Power-up sets ISActive to 0, so a call before any activation returns at once without
    // sending.
    if (!ctx->state.ISActive) return ZY_STATUS_OK;
    uint16_t w[13];
    status = sendSequence(ctx, w, {{4, 0x08}});
    if (status != ZY_STATUS_OK) return status;
    ctx->state.ISActive = 0;
    plat::sleepMs(1000);
    return ZY_STATUS_OK;
}
