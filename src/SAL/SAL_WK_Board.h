// Board entries of the sensor abstraction table (SAL_WK_Board.cpp, SAL_WK_Flash.cpp).
#pragma once

#include "SAL/SAL.h"

// Declares the board functions that SAL_WK_InitHandlers places in the handler table, so callers
// normally reach them through the table. They share the salctx, which holds the driver handles and
// the temperature settings. Results come back through pointers and the return value is a status,
// though several functions return ZY_STATUS_OK even when the board could not be reached.
uint32_t SAL_WK_StopAcquisition(salctx *ctx);
uint32_t SAL_WK_GetDeviceType(salctx *ctx, char *buffer, uint32_t *size);
uint32_t SAL_WK_GetDeviceModelName(salctx *ctx, char *buffer, uint32_t *size);
// On entry size is the room in the buffer, on return the length of the text.
uint32_t SAL_WK_GetDeviceFamilyName(salctx *ctx, char *buffer, uint32_t *size);
uint32_t SAL_WK_GetDeviceVersion(salctx *ctx, char *buffer, uint32_t *size);
uint32_t SAL_WK_GetDeviceFirmwareVersion(salctx *ctx, char *buffer, uint32_t *size);
uint32_t SAL_WK_GetDeviceSerialNumber(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetDeviceID(salctx *ctx, uint64_t *value);
uint32_t SAL_WK_GetDeviceUserID(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetDeviceTemperatureSelector(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetDeviceTemperatureOffset(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetDeviceTemperature(salctx *ctx, float *value);
uint32_t SAL_WK_GetDeviceTimestamp(salctx *ctx, uint64_t *value);
uint32_t SAL_WK_GetDmaPendingCount(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetDmaCompletion(salctx *ctx, uint32_t *high, uint32_t *low);
uint32_t SAL_WK_SetDeviceTemperatureSelector(salctx *ctx, uint32_t value);
// The value points to the raw bytes of the offset, which are copied and not changed.
uint32_t SAL_WK_SetDeviceTemperatureOffset(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_SetDeviceUserID(salctx *ctx, uint32_t value);
uint32_t SAL_WK_SetDeviceSerialNumber(salctx *ctx, uint32_t value);
uint32_t SAL_WK_SetDeviceVersion(salctx *ctx, uint32_t value);
uint32_t SAL_WK_FlushQueue(salctx *ctx, uint32_t operation);
// The record must stay valid while the camera holds it.
uint32_t SAL_WK_QueueBuffer(salctx *ctx, DAL_PCIe_Buffer *record);
uint32_t SAL_WK_StartAcquisition(salctx *ctx);
uint32_t SAL_WK_SetUserMetadataSelector(salctx *ctx, uint32_t value);
uint32_t SAL_WK_SetUserMetadataValue(salctx *ctx, uint32_t value);
// Takes at most 100 bytes, and a non-zero read_flag means a read.
uint32_t SAL_WK_TwoWireTransfer(salctx *ctx, uint8_t device_address, uint8_t read_flag, uint8_t *bytes, uint32_t count);

uint32_t SAL_WK_SetUserNVMemAddr(salctx *ctx, uint32_t value);
uint32_t SAL_WK_SetUserNVMemDat(salctx *ctx, uint32_t value);
uint32_t SAL_WK_GetUserNVMemAddr(salctx *ctx, uint32_t *value);
uint32_t SAL_WK_GetUserNVMemDat(salctx *ctx, uint32_t *value);
