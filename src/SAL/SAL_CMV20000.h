// The CMV20000 sensor model: fills the sensor entries of salhand on top of the
// board's, and the conversions and window logic behind them.
#pragma once

#include <cstdint>

#include "SAL/SAL.h"

#define SAL_CMV20000_MODULE "SAL\\SAL_CMV20000"

constexpr uint32_t CMV20000_WIDTH_MAX = 5120;
constexpr uint32_t CMV20000_HEIGHT_MAX = 3840;
// InitSensor gives up after this many failed training rounds.
constexpr uint32_t CMV20000_TRAINING_ATTEMPTS = 50;

void SAL_CMV20000_InitHandlers(salhand *table);

// Conversions at the LVDS clock in whole MHz with the frame overhead time fot.
uint32_t SAL_CMV20000_ExposureToCounts(uint32_t exposure_us, uint32_t lvds_clk_MHz, uint32_t fot, uint32_t *exp_counts);
uint32_t SAL_CMV20000_CountsToExposure(uint32_t exp_counts, uint32_t lvds_clk_MHz, uint32_t fot, uint32_t *exposure_us);

// SAL_CMV20000.cpp
uint32_t SAL_CMV20000_InitSensorDefaults(salctx *ctx);
uint32_t SAL_CMV20000_InitSensor(salctx *ctx);
uint32_t SAL_CMV20000_ResetSensor(salctx *ctx);
uint32_t SAL_CMV20000_GetFreq(salctx *ctx, float *freq);

// SAL_CMV20000_Freq.cpp: in, the wanted LVDS clock in MHz; out, the one achieved.
uint32_t SAL_CMV20000_SetFreq(salctx *ctx, float *freq);

// SAL_CMV20000_Exposure.cpp
uint32_t SAL_CMV20000_GetExposure(salctx *ctx, uint32_t *exposure_us);
uint32_t SAL_CMV20000_SetExposure(salctx *ctx, uint32_t exposure_us);
uint32_t SAL_CMV20000_GetFOT(salctx *ctx, uint32_t *fot);
uint32_t SAL_CMV20000_SetFOT(salctx *ctx, uint32_t fot);
uint32_t SAL_CMV20000_GetGain(salctx *ctx, uint32_t *gain);
uint32_t SAL_CMV20000_SetGain(salctx *ctx, uint32_t gain);
uint32_t SAL_CMV20000_GetBlackLevelOffset(salctx *ctx, uint32_t *offset);
uint32_t SAL_CMV20000_SetBlackLevelOffset(salctx *ctx, uint32_t offset);
uint32_t SAL_CMV20000_SetTestImage(salctx *ctx, uint32_t value);

// SAL_CMV20000_Acquisition.cpp
uint32_t SAL_CMV20000_GetAcquisitionFrameCount(salctx *ctx, uint32_t *value);
uint32_t SAL_CMV20000_GetAcquisitionFrameLost(salctx *ctx, uint32_t *value);
uint32_t SAL_CMV20000_GetAcquisitionFrameUnderrun(salctx *ctx, uint32_t *value);
uint32_t SAL_CMV20000_SetAcquisitionFrameCount(salctx *ctx, uint32_t value);
uint32_t SAL_CMV20000_SetAcquisitionFrameBurstCount(salctx *ctx, uint32_t value);
uint32_t SAL_CMV20000_SetAcquisitionExposureMode(salctx *ctx, uint32_t value);

// SAL_CMV20000_Window.cpp
uint32_t SAL_CMV20000_GetWidth(salctx *ctx, uint32_t *width);
uint32_t SAL_CMV20000_GetHeight(salctx *ctx, uint32_t *height);
uint32_t SAL_CMV20000_GetOffsetX(salctx *ctx, uint32_t *offset);
uint32_t SAL_CMV20000_GetOffsetY(salctx *ctx, uint32_t *offset);
uint32_t SAL_CMV20000_GetOutputMode(salctx *ctx, uint32_t *output_mode);
uint32_t SAL_CMV20000_SetWidth(salctx *ctx, uint32_t width);
uint32_t SAL_CMV20000_SetHeight(salctx *ctx, uint32_t height);
uint32_t SAL_CMV20000_SetOffsetX(salctx *ctx, uint32_t offset);
uint32_t SAL_CMV20000_SetOffsetY(salctx *ctx, uint32_t offset);
uint32_t SAL_CMV20000_SetOutputMode(salctx *ctx, uint32_t output_mode);
uint32_t SAL_CMV20000_ApplyWindow(salctx *ctx);
