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
    // Kept in the record's specified order; with one open per device the close only counts it down.
    ZyDevice *owner;
    uint32_t open_count;
    std::atomic<HANDLE> worker_thread;
    std::atomic<uint32_t> worker_running;
    std::atomic<uint32_t> worker_exited;
};

// The device object; hDevice names its slot in the handle table (zyApiFuncHandles.cpp).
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
    uint32_t handle_slot;  // its slot in the handle table
};

// Open and close.
uint32_t zyApiFuncOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle);
// Reserves a handle slot for the camera, opens its device file and builds the device object.
uint32_t zyApiFuncOpenDeviceByIndex(uint32_t index, ZyDevice **ppDev);
void zyApiFuncSetupDevice(ZyDevice *pDev, ZyDeviceRecord *record);
uint32_t zyApiFuncDeviceInitialize(ZyDevice *pDev);
uint32_t zyApiFuncCloseDevice(ZyDevice *pDev);
// zyCloseDevice: refuses a handle that names no open device, ends every wait on it,
// waits for the calls in progress, runs the close sequence and frees everything.
uint32_t zyApiFuncClose(HANDLE hDevice);
uint32_t zyApiFuncFreeDevice(ZyDevice *pDev);
uint32_t zyApiFuncWorkerThread(void *arg);

// Device handles (zyApiFuncHandles.cpp, which explains the design).
// One exported call's use of the device behind a handle: empty when the handle
// names no open device, or one being closed.
class ZyDeviceUse {
public:
    explicit ZyDeviceUse(const void *hDevice);
    ~ZyDeviceUse();
    ZyDeviceUse(const ZyDeviceUse &) = delete;
    ZyDeviceUse &operator=(const ZyDeviceUse &) = delete;
    ZyDevice *get() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }

private:
    ZyDevice *device_ = nullptr;
    uint32_t slot_ = 0;
};
// A slot for an open of the camera at path; false when this process holds or
// opens that camera already, or every slot is taken.
bool zyApiFuncReserveHandle(const char *path, uint32_t *slot);
// The open has completed: the device is reachable through the handle returned.
HANDLE zyApiFuncPublishHandle(uint32_t slot, ZyDevice *pDev);
// The open failed, or the close has freed the device: the slot's handle is dead for good.
void zyApiFuncReleaseHandle(uint32_t slot);
// Marks the device closing (new calls are refused); null when hDevice names no open device.
ZyDevice *zyApiFuncBeginClose(const void *hDevice, uint32_t *slot);
// Returns once no call holds a use of the slot's device.
void zyApiFuncWaitForCalls(uint32_t slot);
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
