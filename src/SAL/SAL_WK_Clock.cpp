// Programming the clock synthesiser: the 23 words through its reconfiguration
// port (FPGA register 38 data and mask, register 39 address and command), then
// the wait for its lock.
#include <cstdio>

#include "Base/zyApiLog.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "SAL/SAL_WK_Clock.h"

namespace {

constexpr uint32_t kControlBusy = 2;    // register 39 bit 1: a word is being written
constexpr uint32_t kControlLocked = 1;  // register 39 bit 0: the synthesiser has locked
// A reconfiguration word takes a few port cycles and a lock well under a
// millisecond: poll back to back first, then at 1 ms for about 0.1 s more.
constexpr uint32_t kFastPolls = 1000;
constexpr uint32_t kSlowPolls = 100;

// Polls register 39 until (value & bit) == want. 0, the failed read's status,
// or 10 when the bound is reached.
uint32_t waitControl(salctx *ctx, uint32_t bit, uint32_t want, bool report_busy) {
    for (uint32_t poll = 0; poll < kFastPolls + kSlowPolls; ++poll) {
        if (poll >= kFastPolls) plat::sleepMs(1);
        uint32_t value = 0;
        const uint32_t st = SAL_GetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_CONTROL, &value);
        if (st != ZY_STATUS_OK) {
            zyApiLog("Error on SAL call (%d) - SAL_GetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_CONTROL, &value)\n",
                     static_cast<int>(st));
            return st;
        }
        if ((value & bit) == want) return ZY_STATUS_OK;
        if (report_busy) std::printf("\nBusy:%i", static_cast<int>(value & kControlBusy));
    }
    return ZY_STATUS_TIMEOUT;
}

}  // namespace

uint32_t SAL_WK_WriteClockConfig(salctx *ctx, ClockSynthSetup *setup) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(setup, "setup", "SAL\\SAL_WK");
    ClockConfigWord words[CLOCK_CONFIG_WORDS];
    uint32_t st = SAL_WK_BuildClockConfig(setup, words);
    if (st != ZY_STATUS_OK) {
        zyApiLog("SAL_WK_WriteClockConfig - no valid clock setting (D %u, M %u)\n", setup->D, setup->M);
        return st;
    }
    // The lock and busy polls need reads; without register access nothing is written.
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;

    SAL_SetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_CONTROL, 1);
    for (const ClockConfigWord &w : words) {
        SAL_SetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_DATA, static_cast<uint32_t>(w.mask) * 65536 + w.value);
        SAL_SetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_CONTROL, static_cast<uint32_t>(w.address) * 4 + 3);
        st = waitControl(ctx, kControlBusy, 0, true);
        if (st == ZY_STATUS_TIMEOUT) {
            zyApiLog("SAL_WK_WriteClockConfig - clock synthesiser stays busy at address 0x%02x\n", w.address);
            return st;
        }
        if (st != ZY_STATUS_OK) return st;
    }
    SAL_SetFPGARegister(ctx, FPGA_REG_CLOCK_DRP_CONTROL, 0);
    st = waitControl(ctx, kControlLocked, kControlLocked, false);
    if (st == ZY_STATUS_TIMEOUT) zyApiLog("SAL_WK_WriteClockConfig - clock synthesiser did not lock\n");
    return st;
}

uint32_t SAL_WK_Set_Clock(salctx *ctx, float *cmv_lvds_clk, float *idelaye2_refclk, float *cmv_master_clock) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(cmv_lvds_clk, "cmv_lvds_clk", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(idelaye2_refclk, "idelaye2_refclk", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(cmv_master_clock, "cmv_master_clock", "SAL\\SAL_WK");
    ClockSynthSetup setup;
    SAL_WK_ClockSetupDefaults(&setup, *cmv_lvds_clk, *idelaye2_refclk, *cmv_master_clock);
    SAL_WK_FindClockDividers(&setup);
    const uint32_t st = SAL_WK_WriteClockConfig(ctx, &setup);
    if (st != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - SAL_WK_WriteClockConfig(ctx, &setup)\n", static_cast<int>(st));
        return st;
    }
    *cmv_lvds_clk = setup.outputs[0].achieved;
    *idelaye2_refclk = setup.outputs[1].achieved;
    *cmv_master_clock = setup.outputs[2].achieved;
    return ZY_STATUS_OK;
}
