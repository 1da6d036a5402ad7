// The exported functions: argument checks, then the device core or the parameter layer.
#include "zyApi.h"

#include "zyApi/zyApiDevice.h"
#include "zyApi/zyApiFunc.h"
#include "zyApi/zyApiParam.h"
#include "Base/zyApiLog.h"

#define ZY_MODULE "zyApi\\zyApi"

// A device, buffer or event handle that is not a live object of this process is
// refused with the same line and status as a zero one.
#define ZY_CHECK_DEVICE(h)                                                                             \
    do {                                                                                               \
        ZY_CHECK_HANDLE(h, "hDevice", ZY_MODULE);                                                      \
        if (!zyApiFuncIsOpenDevice(h)) {                                                               \
            zyApiLog("Fatal error: handle (hDevice) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
            return ZY_STATUS_BAD_ARGUMENT;                                                             \
        }                                                                                              \
    } while (0)

#define ZY_CHECK_BUFFER(dev, h)                                                                        \
    do {                                                                                               \
        ZY_CHECK_HANDLE(h, "hBuffer", ZY_MODULE);                                                      \
        if (!zyApiFuncIsBufferOf(static_cast<ZyDevice *>(dev), h)) {                                   \
            zyApiLog("Fatal error: handle (hBuffer) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
            return ZY_STATUS_BAD_ARGUMENT;                                                             \
        }                                                                                              \
    } while (0)

#define ZY_CHECK_EVENT(dev, h)                                                                         \
    do {                                                                                               \
        ZY_CHECK_HANDLE(h, "hEvent", ZY_MODULE);                                                       \
        if (!zyApiFuncIsEventOf(static_cast<ZyDevice *>(dev), h)) {                                    \
            zyApiLog("Fatal error: handle (hEvent) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
            return ZY_STATUS_BAD_ARGUMENT;                                                             \
        }                                                                                              \
    } while (0)

extern "C" {

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetNumberDevices(uint32_t *pNumberDevices) {
    ZY_CHECK_VALUE(pNumberDevices, "pNumberDevices", ZY_MODULE);
    return zyApiFuncGetNumberDevices(pNumberDevices);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size,
                                                 uint32_t *type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // The encoders write through both pointers.
    ZY_CHECK_VALUE(size, "size", ZY_MODULE);
    ZY_CHECK_VALUE(type, "type", ZY_MODULE);
    return zyApiFuncGetDeviceInfo(DevId, ZY_PRM, val, size, type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoInt(uint32_t DevId, const char *ZY_PRM, uint32_t *val) {
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 4, type = 0;
    return zyGetDeviceInfo(DevId, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoString(uint32_t DevId, const char *ZY_PRM, char *val, uint32_t size) {
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t type = 2;
    return zyGetDeviceInfo(DevId, ZY_PRM, val, &size, &type);
}


ZYAPI_EXPORT uint32_t ZYAPI_CALL zyOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle) {
    return zyApiFuncOpenDevice(DevId, OpenBy, devHandle);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyCloseDevice(HANDLE hDevice) {
    ZY_CHECK_DEVICE(hDevice);
    return zyApiFuncClose(static_cast<ZyDevice *>(hDevice));
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParam(HANDLE hDevice, const char *ZY_PRM, void *val, uint32_t *size,
                                            uint32_t *type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // The dispatcher uses the handle as the device object: refuse the two impossible values first.
    ZY_CHECK_DEVICE(hDevice);
    return zyApiParamGet(static_cast<ZyDevice *>(hDevice), ZY_PRM, val, size, type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t *val) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 4, type = ZY_TYPE_INT;
    return zyGetParam(hDevice, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamFloat(HANDLE hDevice, const char *ZY_PRM, float *val) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 4, type = ZY_TYPE_FLOAT;
    return zyGetParam(hDevice, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt64(HANDLE hDevice, const char *ZY_PRM, int64_t *val) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 8, type = ZY_TYPE_INT64;
    return zyGetParam(hDevice, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamString(HANDLE hDevice, const char *ZY_PRM, char *val, uint32_t size) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t type = ZY_TYPE_STRING;
    return zyGetParam(hDevice, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParam(HANDLE hDevice, const char *ZY_PRM, const void *val, uint32_t size,
                                            uint32_t type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    if (val == nullptr) return ZY_STATUS_BAD_VALUE;
    return zyApiParamSet(static_cast<ZyDevice *>(hDevice), ZY_PRM, val, size, type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t val) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    return zySetParam(hDevice, ZY_PRM, &val, 4, ZY_TYPE_INT);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamFloat(HANDLE hDevice, const char *ZY_PRM, float val) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    return zySetParam(hDevice, ZY_PRM, &val, 4, ZY_TYPE_FLOAT);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamString(HANDLE hDevice, const char *ZY_PRM, const char *val, uint32_t size) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    ZY_CHECK_VALUE(size, "size", ZY_MODULE);
    return zySetParam(hDevice, ZY_PRM, val, size, ZY_TYPE_STRING);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetImageMetaData(const void *image, int32_t selector, uint32_t *meta_value) {
    ZY_CHECK_VALUE(meta_value, "meta_value", ZY_MODULE);
    // A null image cannot be read; refused like the other missing values.
    ZY_CHECK_VALUE(image, "image", ZY_MODULE);
    return zyApiGetImageMetaData(image, selector, meta_value);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStartAcquisition(HANDLE hDevice) {
    ZY_CHECK_DEVICE(hDevice);
    return zyApiFuncStartAcquisition(static_cast<ZyDevice *>(hDevice));
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStopAcquisition(HANDLE hDevice) {
    ZY_CHECK_DEVICE(hDevice);
    return zyApiFuncStopAcquisition(static_cast<ZyDevice *>(hDevice));
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAnnounceBuffer(HANDLE hDevice, void *pBuffer, int32_t iSize, void *pPrivate,
                                                  void **phBuffer) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_HANDLE(pBuffer, "pBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(iSize, "iSize", ZY_MODULE);
    ZY_CHECK_HANDLE(phBuffer, "phBuffer", ZY_MODULE);
    return zyApiFuncAnnounceBuffer(static_cast<ZyDevice *>(hDevice), pBuffer, iSize, pPrivate, phBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAllocAndAnnounceBuffer(HANDLE hDevice, int32_t iSize, void *pPrivate,
                                                          void **phBuffer) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_VALUE(iSize, "iSize", ZY_MODULE);
    ZY_CHECK_HANDLE(phBuffer, "phBuffer", ZY_MODULE);
    return zyApiFuncAllocAndAnnounceBuffer(static_cast<ZyDevice *>(hDevice), iSize, pPrivate, phBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyQueueBuffer(HANDLE hDevice, void *hBuffer) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_BUFFER(hDevice, hBuffer);
    return zyApiFuncQueueBuffer(static_cast<ZyDevice *>(hDevice), hBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRevokeBuffer(HANDLE hDevice, void *hBuffer, void **ppBuffer, void **ppPrivate) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_BUFFER(hDevice, hBuffer);
    return zyApiFuncRevokeBuffer(static_cast<ZyDevice *>(hDevice), hBuffer, ppBuffer, ppPrivate);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyFlushQueue(HANDLE hDevice, uint32_t iOperation) {
    ZY_CHECK_DEVICE(hDevice);
    return zyApiFuncFlushQueue(static_cast<ZyDevice *>(hDevice), iOperation);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRegisterEvent(HANDLE hDevice, uint32_t iEventType, void **phEvent) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_HANDLE(phEvent, "phEvent", ZY_MODULE);
    return zyApiFuncRegisterEvent(static_cast<ZyDevice *>(hDevice), iEventType, phEvent);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyUnRegisterEvent(HANDLE hDevice, uint32_t iEventType) {
    ZY_CHECK_DEVICE(hDevice);
    return zyApiFuncUnRegisterEvent(static_cast<ZyDevice *>(hDevice), iEventType);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetData(HANDLE hDevice, void *hEvent, void *pBuffer, uint32_t *piSize,
                                                uint32_t iTimeout) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_EVENT(hDevice, hEvent);
    ZY_CHECK_VALUE(pBuffer, "pBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(piSize, "piSize", ZY_MODULE);
    return zyApiFuncEventGetData(static_cast<ZyDevice *>(hDevice), hEvent, pBuffer, piSize, iTimeout);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetInfo(HANDLE hDevice, void *hEvent, uint32_t iInfoCmd, uint32_t *pBuffer) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_EVENT(hDevice, hEvent);
    ZY_CHECK_VALUE(pBuffer, "pBuffer", ZY_MODULE);
    return zyApiFuncEventGetInfo(static_cast<ZyDevice *>(hDevice), hEvent, iInfoCmd, pBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetDataInfo(HANDLE hDevice, void *hEvent, const void *pInBuffer,
                                                    uint32_t iInSize, uint32_t iInfoCmd, uint32_t *piType,
                                                    void *pOutBuffer, uint32_t *piOutSize) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_EVENT(hDevice, hEvent);
    ZY_CHECK_VALUE(piType, "piType", ZY_MODULE);
    ZY_CHECK_VALUE(pOutBuffer, "pOutBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(piOutSize, "piOutSize", ZY_MODULE);
    return zyApiFuncEventGetDataInfo(static_cast<ZyDevice *>(hDevice), hEvent, pInBuffer, iInSize, iInfoCmd, piType,
                                     pOutBuffer, piOutSize);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventFlush(HANDLE hDevice, void *hEvent) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_EVENT(hDevice, hEvent);
    return zyApiFuncEventFlush(static_cast<ZyDevice *>(hDevice), hEvent);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventKill(HANDLE hDevice, void *hEvent) {
    ZY_CHECK_DEVICE(hDevice);
    ZY_CHECK_EVENT(hDevice, hEvent);
    return zyApiFuncEventKill(static_cast<ZyDevice *>(hDevice), hEvent);
}

}  // extern "C"
