// CMV20000 model: table fill, defaults, reset and start-up with LVDS link training.
#include "SAL/SAL_CMV20000.h"

#include <cstdio>

#include "Base/zyApiLog.h"
#include "Platform/Platform.h"

namespace {

// Brings the sensor from reset to a trained LVDS link and connects the model's functions to the
// handler table. InitHandlers is the entry point: callers reach the rest through salhand.
// InitSensorDefaults puts the full window and a 240 MHz clock into ctx without touching hardware,
// while InitSensor does the register work. SetFreq uses both ends of the sequence: ResetSensor
// before it reprograms the clock, InitSensor after it.
struct StartupValue {
    uint32_t reg;
    uint16_t value;
};

// Written in this order on every power-up attempt.
constexpr StartupValue kStartup[] = {
    {84, 131},  {86, 3},    {87, 0},   {94, 72},  {97, 7},   {103, 72},  {104, 102}, {105, 68},
    {108, 228}, {109, 210}, {116, 91}, {117, 91}, {121, 47}, {123, 102}, {92, 0},    {90, 63},
};

constexpr uint32_t kLvdsTrainingMode = 0;

}  // namespace

// The board's entries go in first and the sensor's are laid over them. In the reverse order the
// board's fill could replace sensor entries. An entry not assigned here keeps whatever the board's
// fill gave it.
void SAL_CMV20000_InitHandlers(salhand *t) {
    SAL_WK_InitHandlers(t);
    t->GetExposure = SAL_CMV20000_GetExposure;
    t->GetFOT = SAL_CMV20000_GetFOT;
    t->GetGain = SAL_CMV20000_GetGain;
    t->GetFreq = SAL_CMV20000_GetFreq;
    t->GetAcquisitionFrameCount = SAL_CMV20000_GetAcquisitionFrameCount;
    t->GetAcquisitionFrameLost = SAL_CMV20000_GetAcquisitionFrameLost;
    t->GetAcquisitionFrameUnderrun = SAL_CMV20000_GetAcquisitionFrameUnderrun;
    t->GetBlackLevelOffset = SAL_CMV20000_GetBlackLevelOffset;
    t->GetWidth = SAL_CMV20000_GetWidth;
    t->GetOffsetX = SAL_CMV20000_GetOffsetX;
    t->GetHeight = SAL_CMV20000_GetHeight;
    t->GetOffsetY = SAL_CMV20000_GetOffsetY;
    t->GetOutputMode = SAL_CMV20000_GetOutputMode;
    t->InitSensorDefaults = SAL_CMV20000_InitSensorDefaults;
    t->InitSensor = SAL_CMV20000_InitSensor;
    t->ResetSensor = SAL_CMV20000_ResetSensor;
    t->SetExposure = SAL_CMV20000_SetExposure;
    t->SetFOT = SAL_CMV20000_SetFOT;
    t->SetGain = SAL_CMV20000_SetGain;
    t->SetAcquisitionFrameCount = SAL_CMV20000_SetAcquisitionFrameCount;
    t->SetAcquisitionFrameBurstCount = SAL_CMV20000_SetAcquisitionFrameBurstCount;
    t->SetBlackLevelOffset = SAL_CMV20000_SetBlackLevelOffset;
    t->SetAcquisitionExposureMode = SAL_CMV20000_SetAcquisitionExposureMode;
    t->SetFreq = SAL_CMV20000_SetFreq;
    t->SetTestImage = SAL_CMV20000_SetTestImage;
    t->SetWidth = SAL_CMV20000_SetWidth;
    t->SetOffsetX = SAL_CMV20000_SetOffsetX;
    t->SetHeight = SAL_CMV20000_SetHeight;
    t->SetOffsetY = SAL_CMV20000_SetOffsetY;
    t->SetOutputMode = SAL_CMV20000_SetOutputMode;
}

// Changes ctx only. The sensor and FPGA learn of this window when ApplyWindow next runs, for
// instance from a window setter. output_mode is not touched.
uint32_t SAL_CMV20000_InitSensorDefaults(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ctx->frequency = 240.0f;
    ctx->width = CMV20000_WIDTH_MAX;
    ctx->height = CMV20000_HEIGHT_MAX;
    ctx->offset_x = 0;
    ctx->offset_y = 0;
    return 0;
}

uint32_t SAL_CMV20000_ResetSensor(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    SAL_SetSensorControl(ctx, 0, 0, 0);
    plat::sleepMs(1);
    return 0;
}

// The power-up is repeated until the link trains, but not forever: a sensor that
// never trains ends with ZY_STATUS_TIMEOUT after CMV20000_TRAINING_ATTEMPTS rounds,
// one whose register writes fail ends at once with that status.
uint32_t SAL_CMV20000_InitSensor(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    printf("CMV Serdes training please wait...\n");
    bool trained = false;
    // Each round is a complete power cycle, so nothing from a failed round is carried into the
    // next.
    for (uint32_t attempt = 0; attempt < CMV20000_TRAINING_ATTEMPTS && !trained; ++attempt) {
        printf(".");
        // The dot has no newline, so a line-buffered stdout would hold it back until training is
        // over.
        fflush(stdout);
        // Register 25 also holds the exposure mode, so a start-up drops the mode to 0 and it has
        // to be set again afterwards.
        SAL_SetFPGARegister(ctx, 25, 0);
        SAL_SetSensorControl(ctx, 0, 0, kLvdsTrainingMode);
        plat::sleepMs(1);
        SAL_SetSensorControl(ctx, 1, 0, kLvdsTrainingMode);
        plat::sleepMs(1);
        // The window, exposure, FOT, gain and black level registers are not in this table, so a
        // start-up does not write them.
        for (const StartupValue &s : kStartup) {
            // A sensor that takes no register writes cannot train: no point in retrying.
            const uint32_t st = SAL_SetSensorRegister(ctx, s.reg, s.value);
            if (st != 0) {
                zyApiLog("Error on SAL call (%d) - SAL_SetSensorRegister(ctx, reg, value)\n", static_cast<int>(st));
                return st;
            }
        }
        // Status 0 means trained and ends the loop through its condition.
        trained = SAL_WaitSerdesTraining(ctx, kLvdsTrainingMode) == 0;
    }
    if (!trained) {
        zyApiLog("SAL_CMV20000_InitSensor - LVDS training failed after %u attempts\n", CMV20000_TRAINING_ATTEMPTS);
        return ZY_STATUS_TIMEOUT;
    }
    // Reached only with a trained link. Register 36 is written once after each of the two values
    // of register 37, so keep the four writes in this order.
    SAL_SetFPGARegister(ctx, 37, 0);
    SAL_SetFPGARegister(ctx, 36, 1);
    SAL_SetFPGARegister(ctx, 37, 1);
    SAL_SetFPGARegister(ctx, 36, 1);
    return 0;
}

// Reports the value cached in ctx, not a measurement. SetFreq stores the achieved clock before it
// trains the link, so the new value stands even when that training fails.
uint32_t SAL_CMV20000_GetFreq(salctx *ctx, float *freq) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(freq, "freq", SAL_CMV20000_MODULE);
    *freq = ctx->frequency;
    return 0;
}
