// CMV20000 model: the LVDS clock. Every change reprograms the synthesiser and
// trains the link again.
#include <cstdio>

#include "Base/zyApiLog.h"
#include "SAL/SAL_CMV20000.h"
#include "SAL/SAL_WK_Clock.h"

uint32_t SAL_CMV20000_SetFreq(salctx *ctx, float *freq) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(freq, "freq", SAL_CMV20000_MODULE);
    const float f = *freq;
    if (!(f >= 120.0f && f <= 480.0f)) {  // NaN fails too
        zyApiLog("SAL_CMV20000_SetFreq invalid frequency value (%f)\n", static_cast<double>(f));
        return ZY_STATUS_BAD_ARGUMENT;
    }
    SAL_CMV20000_ResetSensor(ctx);
    float idelaye2_refclk = 200.0f;
    float cmv_master_clock = 30.0f;
    const uint32_t st = SAL_WK_Set_Clock(ctx, freq, &idelaye2_refclk, &cmv_master_clock);
    if (st != 0) {
        zyApiLog("Error on SAL call (%d) - SAL_WK_Set_Clock(ctx, freq, &idelaye2_refclk, &cmv_master_clock)\n",
                 static_cast<int>(st));
        return st;
    }
    printf("Frequency set to %3.2f\n", static_cast<double>(*freq));
    ctx->frequency = *freq;
    // A link that does not train at the new clock is a failure, not a success.
    return SAL_CMV20000_InitSensor(ctx);
}
