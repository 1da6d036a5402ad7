// CMV20000 model: exposure and its conversions, frame overhead time, gain,
// black level and the test image, all held in sensor registers.
#include <cmath>

#include "Base/zyApiLog.h"
#include "SAL/SAL_CMV20000.h"

namespace {

// Translates exposure time, overhead time, gain and black level between caller units and sensor
// register values. Exposure is the involved one: both directions read the FOT back from the sensor
// and take the clock from ctx, then convert between microseconds and counts. The registers are the
// only store, so a getter reflects what the sensor holds. Values wider than a byte are split over
// a low and a high register.
constexpr uint32_t kRegExposureLo = 32;
constexpr uint32_t kRegExposureHi = 33;
constexpr uint32_t kRegFot = 82;
constexpr uint32_t kRegTestImage = 83;
constexpr uint32_t kRegBlackLo = 88;
constexpr uint32_t kRegBlackHi = 89;
constexpr uint32_t kRegGain = 126;
constexpr int32_t kBlackLevelBias = 1296;

// Microseconds per exposure clock: single(1 / (lvds / 12)).
float clockPeriod(uint32_t lvds_clk_MHz) {
    // At 240 MHz this is 1 / 20 = 0.05 microseconds.
    return static_cast<float>(1.0 / (static_cast<double>(lvds_clk_MHz) / 12.0));
}

// Drops the fraction of the achieved clock, so 247.9 MHz counts as 247. Both conversion directions
// use it and so stay consistent.
uint32_t lvdsOf(const salctx *ctx) { return static_cast<uint32_t>(ctx->frequency); }

}  // namespace

uint32_t SAL_CMV20000_ExposureToCounts(uint32_t exposure_us, uint32_t lvds_clk_MHz, uint32_t fot,
                                       uint32_t *exp_counts) {
    ZY_CHECK_VALUE(exp_counts, "exp_counts", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(lvds_clk_MHz, "lvds_clk_MHz", SAL_CMV20000_MODULE);
    const float clk_per = clockPeriod(lvds_clk_MHz);
    ZY_CHECK_VALUE(clk_per != 0.0f, "clk_per", SAL_CMV20000_MODULE);
    const int32_t overhead = static_cast<int32_t>(47u * fot);
    // Inverse of the formula in CountsToExposure. For 1000 us at 240 MHz with fot 10: 20000
    // periods, less 1 and 470 of overhead, is 19529; divided by 641 and plus 1 that gives about
    // 31.47.
    double x = (static_cast<double>(exposure_us) / static_cast<double>(clk_per) - 1.0 - overhead) / 641.0 + 1.0;
    // Times shorter than the overhead can make x negative, and converting a negative double to
    // unsigned is undefined. They become 0, which SetExposure refuses.
    if (x < 0.5) x = 0.0;
    // Rounds to nearest, with an exact half going down: 31.47 and 31.5 both give 31.
    const double rounded = std::trunc(x + 0.499);
    // The range check of the callers needs only to see "too large", never a wrapped value.
    *exp_counts = rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
    return 0;
}

uint32_t SAL_CMV20000_CountsToExposure(uint32_t exp_counts, uint32_t lvds_clk_MHz, uint32_t fot,
                                       uint32_t *exposure_us) {
    // A count of 0 has to be stopped here, because exp_counts - 1 below would wrap to a huge
    // number.
    ZY_CHECK_VALUE(exp_counts, "exp_counts", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(exposure_us, "exposure_us", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(lvds_clk_MHz, "lvds_clk_MHz", SAL_CMV20000_MODULE);
    const float clk_per = clockPeriod(lvds_clk_MHz);
    ZY_CHECK_VALUE(clk_per != 0.0f, "clk_per", SAL_CMV20000_MODULE);
    // The first count costs only the overhead, each further one 641 periods. Count 31 with fot 10
    // gives 30 * 641 + 470 + 1 = 19701 periods, or 985 us at 240 MHz. Setting 1000 us therefore
    // reads back as 985.
    const uint32_t periods = (exp_counts - 1u) * 641u + 47u * fot + 1u;
    const float us = static_cast<float>(periods) * clk_per;
    *exposure_us = us >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(us);
    return 0;
}

uint32_t SAL_CMV20000_GetExposure(salctx *ctx, uint32_t *exposure_us) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(exposure_us, "exposure_us", SAL_CMV20000_MODULE);
    uint32_t fot = 0;
    uint32_t st = SAL_CMV20000_GetFOT(ctx, &fot);
    if (st != 0) {
        zyApiLog("Error on SAL call (%d) - SAL_CMV20000_GetFOT(ctx,&fot)\n", static_cast<int>(st));
        return st;
    }
    uint16_t lo = 0, hi = 0;
    if ((st = SAL_GetSensorRegister(ctx, kRegExposureLo, &lo)) != 0) return st;
    if ((st = SAL_GetSensorRegister(ctx, kRegExposureHi, &hi)) != 0) return st;
    // The high register counts in units of 256: hi 1 and lo 44 make 300.
    const uint32_t counts = static_cast<uint32_t>(hi) * 256u + lo;
    // A refused conversion (counts 0) leaves the caller's value as it was.
    SAL_CMV20000_CountsToExposure(counts, lvdsOf(ctx), fot, exposure_us);
    return 0;
}

uint32_t SAL_CMV20000_SetExposure(salctx *ctx, uint32_t exposure_us) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    uint32_t fot = 0;
    const uint32_t st = SAL_CMV20000_GetFOT(ctx, &fot);
    if (st != 0) {
        zyApiLog("Error on SAL call (%d) - SAL_CMV20000_GetFOT(ctx,&fot)\n", static_cast<int>(st));
        return st;
    }
    uint32_t counts = 0;
    // A failed conversion is folded into count 0, so the range check below handles both cases.
    if (SAL_CMV20000_ExposureToCounts(exposure_us, lvdsOf(ctx), fot, &counts) != 0) counts = 0;
    // Two 8-bit halves hold at most 65535. The low end is reachable too: 1 us at 240 MHz with fot
    // 10 comes to about 0.3 counts, hence 0, and is refused with nothing written.
    if (counts == 0 || counts > 65535) {
        zyApiLog("SetExposure_us - out of range count result (%d)\n", static_cast<int>(counts));
        return ZY_STATUS_BAD_ARGUMENT;
    }
    SAL_SetSensorRegister(ctx, kRegExposureLo, static_cast<uint16_t>(counts & 0xFF));
    SAL_SetSensorRegister(ctx, kRegExposureHi, static_cast<uint16_t>((counts >> 8) & 0xFF));
    return 0;
}

uint32_t SAL_CMV20000_GetFOT(salctx *ctx, uint32_t *fot) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(fot, "fot", SAL_CMV20000_MODULE);
    uint16_t v = 0;
    const uint32_t st = SAL_GetSensorRegister(ctx, kRegFot, &v);
    if (st != 0) return st;
    *fot = v;
    return 0;
}

// The exposure counts stay as they are, so a new FOT shifts the exposure time. At 240 MHz, count
// 31 reads as 985 us with fot 10 and as 1008 us with fot 20.
uint32_t SAL_CMV20000_SetFOT(salctx *ctx, uint32_t fot) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (fot < 8 || fot > 240) {
        zyApiLog("SAL_CMV20000_SetFOT invalid fot value (%d)\n", static_cast<int>(fot));
        return ZY_STATUS_REQUEST_FAILED;
    }
    SAL_SetSensorRegister(ctx, kRegFot, static_cast<uint16_t>(fot));
    return 0;
}

uint32_t SAL_CMV20000_GetGain(salctx *ctx, uint32_t *gain) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(gain, "gain", SAL_CMV20000_MODULE);
    uint16_t v = 0;
    const uint32_t st = SAL_GetSensorRegister(ctx, kRegGain, &v);
    if (st != 0) return st;
    *gain = v;
    return 0;
}

uint32_t SAL_CMV20000_SetGain(salctx *ctx, uint32_t gain) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    // Unlike FOT, a gain outside 1 to 63 is not refused but replaced by 32, and the call still
    // succeeds.
    const uint32_t value = (gain >= 1 && gain <= 63) ? gain : 32;
    SAL_SetSensorRegister(ctx, kRegGain, static_cast<uint16_t>(value));
    return 0;
}

uint32_t SAL_CMV20000_GetBlackLevelOffset(salctx *ctx, uint32_t *offset) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(offset, "offset", SAL_CMV20000_MODULE);
    uint16_t lo = 0, hi = 0;
    uint32_t st = SAL_GetSensorRegister(ctx, kRegBlackLo, &lo);
    if (st != 0) return st;
    if ((st = SAL_GetSensorRegister(ctx, kRegBlackHi, &hi)) != 0) return st;
    // The pair holds 12 bits; anything above them is not part of the value.
    int32_t r = static_cast<int32_t>((static_cast<uint32_t>(hi) * 256u + lo) & 0xFFFu);
    // Bit 11 is the sign of a 12-bit two's complement number. Raw 0xF00 is 3840, becomes -256, and
    // is reported as 1040 once the bias is added. A sum below zero reaches the caller as a wrapped
    // unsigned value.
    if (r & 0x800) r -= 4096;
    *offset = static_cast<uint32_t>(r + kBlackLevelBias);
    return 0;
}

uint32_t SAL_CMV20000_SetBlackLevelOffset(salctx *ctx, uint32_t offset) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    // Undoes the bias of the getter. Offset 1040 gives -256, which 4096 turns into 3840, written
    // as low byte 0x00 and high nibble 0xF.
    int32_t d = static_cast<int32_t>(offset - static_cast<uint32_t>(kBlackLevelBias));
    if (d < 0) {
        d += 4096;
        // Still negative means the offset lies more than 4096 below the bias, which 12 bits cannot
        // express.
        if (d < 0) return ZY_STATUS_BAD_ARGUMENT;
    }
    if (d >= 4096) return ZY_STATUS_BAD_ARGUMENT;
    SAL_SetSensorRegister(ctx, kRegBlackLo, static_cast<uint16_t>(d & 0xFF));
    SAL_SetSensorRegister(ctx, kRegBlackHi, static_cast<uint16_t>((d >> 8) & 0xF));
    return 0;
}

uint32_t SAL_CMV20000_SetTestImage(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (value > 1) return ZY_STATUS_BAD_VALUE;
    SAL_SetSensorRegister(ctx, kRegTestImage, static_cast<uint16_t>(value));
    return 0;
}
