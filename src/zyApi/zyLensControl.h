// Lens control: the "lc_" parameters as 16-bit word sequences on the camera's
// serial lens port (register 15, through the driver access layer).
#pragma once

#include <cstdint>

#include "DAL/DAL_PCIe.h"

// What lens control knows about the attached lens. One per device, so two
// cameras with two lenses never see each other's data.
struct LensControlState {
    uint8_t IsEnabled;
    uint8_t IsPrime;
    uint8_t IsZoom;
    uint16_t FocalLengthMin;
    uint16_t FocalLengthMax;
    uint16_t FStopMinCount;
    uint16_t FStopMaxCount;
    uint16_t FStopCount;
    uint8_t ISActive;
};

// The lens control context inside the device object: the driver access pair
// it transfers through and the device's own lens state (zero with the object).
struct lcctx {
    dalctx *dal_ctx;
    dalhand *dal_hand;
    LensControlState state;
};

// f-numbers by aperture index; index i is the lens's raw aperture value i + 8.
constexpr uint16_t kFStopTableSize = 89;
extern const double FStopTable[kFStopTableSize];

uint32_t zyApiFuncLCTransfer(lcctx *ctx, const uint16_t *wr_dat, uint16_t *rd_dat, int8_t size);

// Cached getters: no lens traffic.
uint32_t zyApiFuncLCGetEnable(lcctx *ctx, uint8_t *value);
uint32_t zyApiFuncLCGetIsPrime(lcctx *ctx, uint8_t *value);
uint32_t zyApiFuncLCGetIsZoom(lcctx *ctx, uint8_t *value);
uint32_t zyApiFuncLCGetFocalLengthMin(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFocalLengthMax(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFStopMinCount(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFStopMaxCount(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFStopCount(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFStopMinVal(lcctx *ctx, float *value);
uint32_t zyApiFuncLCGetFStopMaxVal(lcctx *ctx, float *value);
uint32_t zyApiFuncLCGetFStopVal(lcctx *ctx, float *value);

// Lens queries: deliver 0 or 1.
uint32_t zyApiFuncLCGetFocusState(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGetFocusBound(lcctx *ctx, uint16_t *value);
uint32_t zyApiFuncLCGeISState(lcctx *ctx, uint16_t *value);

// Commands.
uint32_t zyApiFuncLCSetEnable(lcctx *ctx, uint8_t enable);
uint32_t zyApiFuncLCSetFStopCount(lcctx *ctx, uint16_t index);
uint32_t zyApiFuncLCSetFStopVal(lcctx *ctx, double f_number);
uint32_t zyApiFuncLCFStopOpen(lcctx *ctx);
uint32_t zyApiFuncLCFStopClose(lcctx *ctx);
uint32_t zyApiFuncLCFocusInfinity(lcctx *ctx);
uint32_t zyApiFuncLCFocusMacro(lcctx *ctx);
uint32_t zyApiFuncLCMoveFocus(lcctx *ctx, uint16_t steps);
uint32_t zyApiFuncLCISActivate(lcctx *ctx);
uint32_t zyApiFuncLCISDeactivate(lcctx *ctx);

// The table index nearest to f_number (a tie goes to the higher index).
uint16_t zyApiFuncLCNearestFStopIndex(double f_number);
