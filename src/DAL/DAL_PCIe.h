// Driver access layer: the channel to the camera kernel driver, register access,
// DMA buffers and events. Upper layers reach it only through dalhand and dalctx.
#pragma once

#include <cstdint>

#include "zyApi.h"

struct DAL_PCIe_Data;  // DAL/DAL_PCIe_Data.h

struct dalctx {
    HANDLE file;
    DAL_PCIe_Data *data;
};

// Register indices this layer touches itself.
constexpr uint32_t FPGA_REG_DEVICE_USER_ID = 9;
constexpr uint32_t FPGA_REG_DEVICE_SERIAL_NUMBER = 10;
constexpr uint32_t FPGA_REG_SERIAL_PORT = 15;
constexpr uint32_t FPGA_REG_DMA_COMPLETION = 36;
constexpr uint32_t FPGA_REG_DMA_STATUS = 37;

// The nine requests of the camera kernel driver.
constexpr uint32_t IOCTL_CAM_REG_READ = 0x80006004u;
constexpr uint32_t IOCTL_CAM_REG_WRITE = 0x8000A00Cu;
constexpr uint32_t IOCTL_CAM_SET_EVENT = 0x80002054u;
constexpr uint32_t IOCTL_CAM_EVENT_SOURCE = 0x8000A064u;
constexpr uint32_t IOCTL_CAM_STOP = 0x8000205Cu;
constexpr uint32_t IOCTL_CAM_LOCK_BUFFER = 0x8000E045u;
constexpr uint32_t IOCTL_CAM_ALLOC_COMMON = 0x8000E01Cu;
constexpr uint32_t IOCTL_CAM_FREE_COMMON = 0x8000E024u;
constexpr uint32_t IOCTL_CAM_UNLOCK_BUFFER = 0x8000204Cu;

// The driver access table: 21 operations in slot order.
struct dalhand {
    uint32_t (*StartAcquisition)(dalctx *ctx);                                                                // 0
    uint32_t (*StopAcquisition)(dalctx *ctx);                                                                 // 1
    uint32_t (*SetReg)(dalctx *ctx, uint32_t index, uint32_t value);                                          // 2
    uint32_t (*GetReg)(dalctx *ctx, uint32_t index, uint32_t *value);                                         // 3
    uint32_t (*GetDeviceIdentity)(dalctx *ctx, uint32_t *camera_sn, uint32_t *camera_user_id);                // 4
    uint32_t (*AnnounceBuffer)(dalctx *ctx, void *pBuffer, int32_t iSize, void *pPrivate, void **phBuffer);   // 5
    uint32_t (*AllocAndAnnounceBuffer)(dalctx *ctx, int32_t iSize, void *pPrivate, void **phBuffer);          // 6
    uint32_t (*FlushQueue)(dalctx *ctx, uint32_t operation);                                                  // 7
    uint32_t (*QueueBuffer)(dalctx *ctx, void *hBuffer);                                                      // 8
    uint32_t (*RevokeBuffer)(dalctx *ctx, void *hBuffer, void **pBuffer, void **pPrivate);                    // 9
    uint32_t (*ProcessDeviceEvents)(dalctx *ctx, uint32_t timeout_ms);                                        // 10
    uint32_t (*RegisterEvent)(dalctx *ctx, uint32_t event_type, void **phEvent);                              // 11
    uint32_t (*UnRegisterEvent)(dalctx *ctx, uint32_t event_type);                                            // 12
    uint32_t (*EventGetInfo)(dalctx *ctx, void *hEvent, uint32_t command, uint32_t *value);                   // 13
    uint32_t (*EventFlush)(dalctx *ctx, void *hEvent);                                                        // 14
    uint32_t (*EventKill)(dalctx *ctx, void *hEvent);                                                         // 15
    uint32_t (*EventGetData)(dalctx *ctx, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout);  // 16
    uint32_t (*EventGetDataInfo)(dalctx *ctx, ...);                                                           // 17
    uint32_t (*SerialTransfer)(dalctx *ctx, uint16_t wr_dat, uint16_t *rd_dat, int8_t flag0, int8_t flag1, int8_t flag2,
                               int8_t flag3, uint16_t timing);  // 18
    uint32_t (*Spare19)(dalctx *ctx, ...);                      // 19
    uint32_t (*StreamStop)(dalctx *ctx, ...);                   // 20
};

void DAL_PCIe_InitHandlers(dalhand *table);

// Opening and closing (DAL_PCIe_Open.cpp). Open fills ctx with the device file at
// `path` and the layer's per-device block; on failure ctx is left empty.
uint32_t DAL_PCIe_Open(dalctx *ctx, const char *path);
// Releases what DAL_PCIe_Open made and empties ctx; an empty ctx is left alone.
void DAL_PCIe_Close(dalctx *ctx);
// Whether a handle is one of this device's announced buffer records, or one of its event objects.
bool DAL_PCIe_IsBuffer(const dalctx *ctx, const void *hBuffer);
bool DAL_PCIe_IsEvent(const dalctx *ctx, const void *hEvent);

// Register access (DAL_PCIe_Registers.cpp).
uint32_t GetReg_PCIe_PLDA(dalctx *ctx, uint32_t index, uint32_t *value);
uint32_t SetReg_PCIe_PLDA(dalctx *ctx, uint32_t index, uint32_t value);
uint32_t GetDeviceIdentity_PCIe_PLDA(dalctx *ctx, uint32_t *camera_sn, uint32_t *camera_user_id);
uint32_t StartAcquisition_PCIe_PLDA(dalctx *ctx);
uint32_t StopAcquisition_PCIe_PLDA(dalctx *ctx);
uint32_t SerialTransfer_PCIe_PLDA(dalctx *ctx, uint16_t wr_dat, uint16_t *rd_dat, int8_t flag0, int8_t flag1,
                                  int8_t flag2, int8_t flag3, uint16_t timing);
uint32_t Nothing_PCIe_PLDA(dalctx *ctx, ...);

// Buffers, streaming and events (DAL_PCIe_Stream.cpp).
uint32_t AnnounceBuffer_PCIe_PLDA(dalctx *ctx, void *pBuffer, int32_t iSize, void *pPrivate, void **phBuffer);
uint32_t AllocAndAnnounceBuffer_PCIe_PLDA(dalctx *ctx, int32_t iSize, void *pPrivate, void **phBuffer);
uint32_t FlushQueue_PCIe_PLDA(dalctx *ctx, uint32_t operation);
uint32_t QueueBuffer_PCIe_PLDA(dalctx *ctx, void *hBuffer);
uint32_t RevokeBuffer_PCIe_PLDA(dalctx *ctx, void *hBuffer, void **pBuffer, void **pPrivate);
uint32_t ProcessDeviceEvents_PCIe_PLDA(dalctx *ctx, uint32_t timeout_ms);
// Ends the worker's present wait at once (the close, after clearing its run flag).
void WakeDeviceEvents_PCIe_PLDA(dalctx *ctx);
// Waits until every completion the camera has made is in its event's ring, so
// that a revoke after a flush drops them with their buffers; 10 when the worker
// has not handed them over within timeout_ms.
uint32_t WaitDeviceEventsHandedOver_PCIe_PLDA(dalctx *ctx, uint32_t timeout_ms);
uint32_t RegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type, void **phEvent);
uint32_t UnRegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type);
uint32_t EventGetInfo_PCIe_PLDA(dalctx *ctx, void *hEvent, uint32_t command, uint32_t *value);
uint32_t EventFlush_PCIe_PLDA(dalctx *ctx, void *hEvent);
uint32_t EventKill_PCIe_PLDA(dalctx *ctx, void *hEvent);
uint32_t EventGetData_PCIe_PLDA(dalctx *ctx, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout);
// Ends every wait on the device's events, now and later, with 113: the first step of a close.
uint32_t EndWaits_PCIe_PLDA(dalctx *ctx);
