// The device object and the device-core functions behind the exported frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "DAL/DAL_PCIe.h"
#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "Layers/Preset/USL_UpperLayer.h"
#include "SAL/SAL.h"
#include "zyApi/zyApiFunc.h"
#include "zyApi/zyLensControl.h"

struct ZyDevice;

// One per open; the worker's flags are atomics because the worker and the
// closing thread poll each other through them.
struct ZyDeviceCommon {
    ZyDevice *owner;
    uint32_t open_count;
    std::atomic<HANDLE> worker_thread;
    std::atomic<uint32_t> worker_running;
    std::atomic<uint32_t> worker_exited;
};

// The device object: hDevice is its address.
struct ZyDevice {
    ZyDeviceCommon *common;
    ZyDeviceRecord info;
    ::salctx salctx;
    ::salhand salhand;
    ::dalctx dalctx;
    ::dalhand dalhand;
    ::falctx falctx;
    ::uslctx uslctx;
    ::lcctx lcctx;
};

// Open and close.
uint32_t zyApiFuncOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle);
uint32_t zyApiFuncOpenDeviceByIndex(uint32_t index, HANDLE *devHandle);
void zyApiFuncSetupDevice(ZyDevice *pDev, ZyDeviceRecord *record);
uint32_t zyApiFuncDeviceInitialize(ZyDevice *pDev);
uint32_t zyApiFuncCloseDevice(ZyDevice *pDev);
// zyCloseDevice: counts the open down, runs the close sequence and frees everything.
uint32_t zyApiFuncClose(ZyDevice *pDev);
uint32_t zyApiFuncFreeDevice(ZyDevice *pDev);
uint32_t zyApiFuncWorkerThread(void *arg);

// Live handles (zyApiFuncHandles.cpp). A device is tracked from its allocation to its release.
bool zyApiFuncTrackDevice(ZyDevice *pDev, bool open);
bool zyApiFuncIsOpenDevice(const void *hDevice);
bool zyApiFuncIsBufferOf(const ZyDevice *pDev, const void *hBuffer);
bool zyApiFuncIsEventOf(const ZyDevice *pDev, const void *hEvent);

// Streaming front.
uint32_t zyApiFuncStartAcquisition(ZyDevice *pDev);
uint32_t zyApiFuncStopAcquisition(ZyDevice *pDev);
uint32_t zyApiFuncQueueBuffer(ZyDevice *pDev, void *hBuffer);
uint32_t zyApiFuncFlushQueue(ZyDevice *pDev, uint32_t iOperation);
uint32_t zyApiFuncAnnounceBuffer(ZyDevice *pDev, void *pBuffer, int32_t iSize, void *pPrivate, void **phBuffer);
uint32_t zyApiFuncAllocAndAnnounceBuffer(ZyDevice *pDev, int32_t iSize, void *pPrivate, void **phBuffer);
uint32_t zyApiFuncRevokeBuffer(ZyDevice *pDev, void *hBuffer, void **ppBuffer, void **ppPrivate);
uint32_t zyApiFuncRegisterEvent(ZyDevice *pDev, uint32_t iEventType, void **phEvent);
uint32_t zyApiFuncUnRegisterEvent(ZyDevice *pDev, uint32_t iEventType);
uint32_t zyApiFuncEventGetData(ZyDevice *pDev, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout);
uint32_t zyApiFuncEventGetInfo(ZyDevice *pDev, void *hEvent, uint32_t iInfoCmd, uint32_t *pBuffer);
uint32_t zyApiFuncEventGetDataInfo(ZyDevice *pDev, void *hEvent, const void *pInBuffer, uint32_t iInSize,
                                   uint32_t iInfoCmd, uint32_t *piType, void *pOutBuffer, uint32_t *piOutSize);
uint32_t zyApiFuncEventFlush(ZyDevice *pDev, void *hEvent);
uint32_t zyApiFuncEventKill(ZyDevice *pDev, void *hEvent);
