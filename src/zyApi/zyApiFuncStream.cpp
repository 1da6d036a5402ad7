// The streaming front: the sensor layer and driver access calls in their order,
// and the device's worker thread that turns DMA completions into events.
#include <cstdio>

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"

namespace {
// A sensor-layer entry the device's model leaves empty.
constexpr uint32_t kMissingEntry = ZY_STATUS_NOT_IMPLEMENTED;
// Twice the worker's bound on an event lock.
constexpr uint32_t kHandOverWaitMs = 2000;
}  // namespace

// Runs as the body of the device's worker thread. It waits for the opener to store the thread
// handle in common, then processes events until worker_running is cleared. Both ways out set
// worker_exited, the last thing the thread touches on the device.
uint32_t zyApiFuncWorkerThread(void *arg) {
    auto *pDev = static_cast<ZyDevice *>(arg);
    ZyDeviceCommon *common = pDev->common;
    uint32_t looks = 0;
    while (common->worker_thread.load() == nullptr && looks++ < 2000) plat::sleepMs(1);
    // The handle is loaded once more because the loop ends both on success and after 2000 looks,
    // roughly two seconds or more; this load decides which it was.
    if (common->worker_thread.load() == nullptr) {
        zyApiLog("Fatal error: value (wait_for_setup_retry) is zero in:zyApi\\zyApiFunc:%d\n", __LINE__);
        common->worker_exited = 1;
        return ZY_STATUS_BAD_ARGUMENT;
    }
    // From here zyApiFuncFlushQueue waits for the hand-over of events. The flag is tested between
    // calls of ProcessDeviceEvents, so a stop takes effect when the current call returns.
    common->worker_running = 1;
    while (common->worker_running) pDev->dalhand.ProcessDeviceEvents(&pDev->dalctx, 200);
    std::printf("Exiting Worker Thread\n");
    std::fflush(stdout);
    common->worker_running = 0;
    common->worker_exited = 1;
    return ZY_STATUS_OK;
}

// A model without this entry still gets OK, unlike in zyApiFuncQueueBuffer, where an empty entry
// is refused as not implemented.
uint32_t zyApiFuncStartAcquisition(ZyDevice *pDev) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    if (pDev->salhand.StartAcquisition) pDev->salhand.StartAcquisition(&pDev->salctx);
    return ZY_STATUS_OK;
}

// The sensor layer is stopped before the driver access layer, whose status is the answer. A model
// without a StreamStop entry goes straight to the driver.
uint32_t zyApiFuncStopAcquisition(ZyDevice *pDev) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    if (pDev->salhand.StreamStop) pDev->salhand.StreamStop(&pDev->salctx);
    return pDev->dalhand.StreamStop(&pDev->dalctx);
}

// hBuffer must be a buffer of this device: the cast checks nothing, and zyApiFuncIsBufferOf is the
// test for it.
uint32_t zyApiFuncQueueBuffer(ZyDevice *pDev, void *hBuffer) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    if (pDev->salhand.QueueBuffer == nullptr) return kMissingEntry;
    uint32_t status = pDev->salhand.QueueBuffer(&pDev->salctx, static_cast<DAL_PCIe_Buffer *>(hBuffer));
    // The sensor layer has to accept the buffer first; after a refusal the driver access layer
    // never sees it.
    if (status != ZY_STATUS_OK) return status;
    return pDev->dalhand.QueueBuffer(&pDev->dalctx, hBuffer);
}

// Follows the order of zyApiFuncQueueBuffer: the sensor layer first, and the driver queue is left
// untouched when that fails.
uint32_t zyApiFuncFlushQueue(ZyDevice *pDev, uint32_t iOperation) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    if (pDev->salhand.FlushQueue == nullptr) return kMissingEntry;
    uint32_t status = pDev->salhand.FlushQueue(&pDev->salctx, iOperation);
    if (status != ZY_STATUS_OK) return status;
    status = pDev->dalhand.FlushQueue(&pDev->dalctx, iOperation);
    // Without a running worker nothing would hand the events over and the wait below could only
    // run out, so the flush status is returned at once.
    if (status != ZY_STATUS_OK || pDev->common == nullptr || !pDev->common->worker_running) return status;
    // The frames the camera finished before the flush reach their events first: a
    // buffer revoked next takes them along, and none names a later buffer in its record.
    return WaitDeviceEventsHandedOver_PCIe_PLDA(&pDev->dalctx, kHandOverWaitMs);
}

// From here on the calls go to the driver access layer alone. Its entries are called without a
// test for empty, unlike those of salhand, so dalhand must be filled before a device is used.
uint32_t zyApiFuncAnnounceBuffer(ZyDevice *pDev, void *pBuffer, int32_t iSize, void *pPrivate, void **phBuffer) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.AnnounceBuffer(&pDev->dalctx, pBuffer, iSize, pPrivate, phBuffer);
}

// Takes no memory from the caller, in contrast to zyApiFuncAnnounceBuffer, which is given pBuffer.
uint32_t zyApiFuncAllocAndAnnounceBuffer(ZyDevice *pDev, int32_t iSize, void *pPrivate, void **phBuffer) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.AllocAndAnnounceBuffer(&pDev->dalctx, iSize, pPrivate, phBuffer);
}

uint32_t zyApiFuncRevokeBuffer(ZyDevice *pDev, void *hBuffer, void **ppBuffer, void **ppPrivate) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.RevokeBuffer(&pDev->dalctx, hBuffer, ppBuffer, ppPrivate);
}

uint32_t zyApiFuncRegisterEvent(ZyDevice *pDev, uint32_t iEventType, void **phEvent) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.RegisterEvent(&pDev->dalctx, iEventType, phEvent);
}

// The event is named by its type, not by the handle that zyApiFuncRegisterEvent stored in phEvent.
uint32_t zyApiFuncUnRegisterEvent(ZyDevice *pDev, uint32_t iEventType) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.UnRegisterEvent(&pDev->dalctx, iEventType);
}

// May block the calling thread. The wait depends on the worker thread to deliver events, so it
// must not be made from that thread.
uint32_t zyApiFuncEventGetData(ZyDevice *pDev, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.EventGetData(&pDev->dalctx, hEvent, pBuffer, piSize, iTimeout);
}

uint32_t zyApiFuncEventGetInfo(ZyDevice *pDev, void *hEvent, uint32_t iInfoCmd, uint32_t *pBuffer) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.EventGetInfo(&pDev->dalctx, hEvent, iInfoCmd, pBuffer);
}

uint32_t zyApiFuncEventGetDataInfo(ZyDevice *pDev, void *hEvent, const void *pInBuffer, uint32_t iInSize,
                                   uint32_t iInfoCmd, uint32_t *piType, void *pOutBuffer, uint32_t *piOutSize) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    pDev->dalhand.EventGetDataInfo(&pDev->dalctx, hEvent, pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncEventFlush(ZyDevice *pDev, void *hEvent) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.EventFlush(&pDev->dalctx, hEvent);
}

uint32_t zyApiFuncEventKill(ZyDevice *pDev, void *hEvent) {
    if (pDev == nullptr) return ZY_STATUS_ERROR;
    return pDev->dalhand.EventKill(&pDev->dalctx, hEvent);
}
