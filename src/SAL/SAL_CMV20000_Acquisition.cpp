// CMV20000 model: the FPGA side of acquisition (frame counters, burst count,
// exposure mode).
#include "Base/zyApiLog.h"
#include "SAL/SAL_CMV20000.h"

namespace {

// Gives access to the FPGA's frame counters and acquisition settings, without involving the
// sensor's own registers. The getters check their pointers and share readCounter, which turns a
// failed access into a count of 0. The setters write straight through and keep no copy in ctx.
// Register 25 is shared with InitSensor, which zeroes it, so the exposure mode has to be set after
// start-up or a clock change.
constexpr uint32_t kRegExposureMode = 25;
constexpr uint32_t kRegFrameCount = 26;
constexpr uint32_t kRegBurstCount = 41;
constexpr uint32_t kRegFramesLost = 42;
constexpr uint32_t kRegFramesUnderrun = 43;

// The counters report 0 whatever the access gave; a skipped read delivers 0.
uint32_t readCounter(salctx *ctx, uint32_t reg, uint32_t *value) {
    uint32_t v = 0;
    if (SAL_GetFPGARegister(ctx, reg, &v) != 0) v = 0;
    *value = v;
    return 0;
}

}  // namespace

// Reads the same register that SetAcquisitionFrameCount writes. The status is 0 even after a
// failed access, so a caller cannot tell that case from a real count of 0.
uint32_t SAL_CMV20000_GetAcquisitionFrameCount(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(value, "val", SAL_CMV20000_MODULE);
    return readCounter(ctx, kRegFrameCount, value);
}

uint32_t SAL_CMV20000_GetAcquisitionFrameLost(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(value, "val", SAL_CMV20000_MODULE);
    return readCounter(ctx, kRegFramesLost, value);
}

uint32_t SAL_CMV20000_GetAcquisitionFrameUnderrun(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(value, "val", SAL_CMV20000_MODULE);
    return readCounter(ctx, kRegFramesUnderrun, value);
}

uint32_t SAL_CMV20000_SetAcquisitionFrameCount(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    SAL_SetFPGARegister(ctx, kRegFrameCount, value);
    return 0;
}

uint32_t SAL_CMV20000_SetAcquisitionFrameBurstCount(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    // The count passes through the same check as the pointers, so a burst count of 0 is refused
    // before the register is written.
    ZY_CHECK_VALUE(value, "burst_count", SAL_CMV20000_MODULE);
    SAL_SetFPGARegister(ctx, kRegBurstCount, value);
    return 0;
}

uint32_t SAL_CMV20000_SetAcquisitionExposureMode(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    // The mode sits from bit 2 upwards: modes 0, 1 and 2 are written as 0, 4 and 8.
    if (value > 2) return ZY_STATUS_BAD_VALUE;
    // Also clears the acquisition enable bits 0..1.
    SAL_SetFPGARegister(ctx, kRegExposureMode, value * 4);
    return 0;
}
