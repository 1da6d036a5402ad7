// The exported functions: argument checks, then the device core or the parameter layer.
#include "zyApi.h"

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"
#include "zyApi/zyApiFunc.h"
#include "zyApi/zyApiParam.h"

// Must stay a plain string literal without a percent sign: the macros below paste it into zyApiLog
// format strings by literal concatenation. The doubled backslash is one character in the logged
// text, so a line ends in zyApi\zyApi: and the line number.
#define ZY_MODULE "zyApi\\zyApi"

// A device, buffer or event handle that is not a live object of this process is
// refused with the same line and status as a zero one. A device is held in use
// by the call from here to its return (zyApiFuncHandles.cpp).
#define ZY_USE_DEVICE(h, pDev)                                                                        \
    ZY_CHECK_HANDLE(h, "hDevice", ZY_MODULE);                                                         \
    const ZyDeviceUse pDev##_use(h);                                                                  \
    if (!pDev##_use) {                                                                                \
        zyApiLog("Fatal error: handle (hDevice) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
        return ZY_STATUS_BAD_ARGUMENT;                                                                \
    }                                                                                                 \
    ZyDevice *const pDev = pDev##_use.get()

// Needs a device from ZY_USE_DEVICE in the same function, because the buffer is tested against
// that device. Unlike ZY_USE_DEVICE, which has to leave pDev and its use declared in the caller's
// scope, this macro declares nothing, so do/while can make it one statement. Its return leaves the
// exported function, and the destructor of the device use runs on the way out. __LINE__ is that of
// the place where the macro is used, so the log tells the exports apart.
#define ZY_CHECK_BUFFER(dev, h)                                                                           \
    do {                                                                                                  \
        ZY_CHECK_HANDLE(h, "hBuffer", ZY_MODULE);                                                         \
        if (!zyApiFuncIsBufferOf(dev, h)) {                                                               \
            zyApiLog("Fatal error: handle (hBuffer) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
            return ZY_STATUS_BAD_ARGUMENT;                                                                \
        }                                                                                                 \
    } while (0)

// Same scheme as ZY_CHECK_BUFFER, with the event test in place of the buffer test; it too must
// follow ZY_USE_DEVICE.
#define ZY_CHECK_EVENT(dev, h)                                                                           \
    do {                                                                                                 \
        ZY_CHECK_HANDLE(h, "hEvent", ZY_MODULE);                                                         \
        if (!zyApiFuncIsEventOf(dev, h)) {                                                               \
            zyApiLog("Fatal error: handle (hEvent) is zero or invalid in:" ZY_MODULE ":%d\n", __LINE__); \
            return ZY_STATUS_BAD_ARGUMENT;                                                               \
        }                                                                                                \
    } while (0)

extern "C" {

// Takes no device handle, so it can be called before any zyOpenDevice.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetNumberDevices(uint32_t *pNumberDevices) {
    ZY_CHECK_VALUE(pNumberDevices, "pNumberDevices", ZY_MODULE);
    return zyApiFuncGetNumberDevices(pNumberDevices);
}

// Picks the camera by DevId rather than by handle, so no device use is taken. A null name is
// answered with ZY_STATUS_UNKNOWN_NAME before size and type are looked at.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size,
                                                 uint32_t *type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // The encoders write through both pointers.
    ZY_CHECK_VALUE(size, "size", ZY_MODULE);
    ZY_CHECK_VALUE(type, "type", ZY_MODULE);
    // val is handed on unchecked, so a null one gets as far as zyApiFuncGetDeviceInfo.
    return zyApiFuncGetDeviceInfo(DevId, ZY_PRM, val, size, type);
}

// A null name stops at this function's own check, so the ZY_STATUS_UNKNOWN_NAME answer of
// zyGetDeviceInfo to a null name is not reached from here.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoInt(uint32_t DevId, const char *ZY_PRM, uint32_t *val) {
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    // size is the room behind val, the 4 bytes of a uint32_t. Both are locals because the callee
    // writes through the pointers; what it writes there is dropped and the caller sees just the
    // status.
    uint32_t size = 4, type = 0;
    return zyGetDeviceInfo(DevId, ZY_PRM, val, &size, &type);
}

// size comes by value and the address of that copy is passed on, so a length written back by the
// callee does not reach the caller.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoString(uint32_t DevId, const char *ZY_PRM, char *val, uint32_t size) {
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t type = 2;
    return zyGetDeviceInfo(DevId, ZY_PRM, val, &size, &type);
}

// No checks here, since zyApiFuncOpenDevice does them in its own order: OpenBy and the search come
// first, devHandle after. An unmatched serial number therefore gives ZY_STATUS_NO_DEVICE even with
// a null devHandle. *devHandle is set to the invalid handle just before the open is tried, so the
// earlier refusals leave it untouched.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle) {
    return zyApiFuncOpenDevice(DevId, OpenBy, devHandle);
}

// Must not use ZY_USE_DEVICE: zyApiFuncClose waits until no call holds a use of the device, and a
// use held here would keep it waiting for itself. A nonzero handle that names no open device is
// refused inside zyApiFuncClose.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyCloseDevice(HANDLE hDevice) {
    ZY_CHECK_HANDLE(hDevice, "hDevice", ZY_MODULE);
    return zyApiFuncClose(hDevice);
}

// The name is tested before the handle, so a null name with a bad handle gives
// ZY_STATUS_UNKNOWN_NAME. The typed getters below test the handle first. val, size and type go to
// the parameter layer unchecked.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParam(HANDLE hDevice, const char *ZY_PRM, void *val, uint32_t *size,
                                            uint32_t *type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // The dispatcher uses the handle as the device object: refuse the two impossible values first.
    ZY_USE_DEVICE(hDevice, pDev);
    return zyApiParamGet(pDev, ZY_PRM, val, size, type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t *val) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    // Size and type describe the variable behind val and must change together with its C type: 4
    // bytes for int32_t here, 8 with ZY_TYPE_INT64 in zyGetParamInt64.
    uint32_t size = 4, type = ZY_TYPE_INT;
    return zyApiParamGet(pDev, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamFloat(HANDLE hDevice, const char *ZY_PRM, float *val) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 4, type = ZY_TYPE_FLOAT;
    return zyApiParamGet(pDev, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt64(HANDLE hDevice, const char *ZY_PRM, int64_t *val) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t size = 8, type = ZY_TYPE_INT64;
    return zyApiParamGet(pDev, ZY_PRM, val, &size, &type);
}

// size is the room the caller gives in val; as it is a by-value copy, a length written back is
// lost. Callers that need it use zyGetParam.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamString(HANDLE hDevice, const char *ZY_PRM, char *val, uint32_t size) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    uint32_t type = ZY_TYPE_STRING;
    return zyApiParamGet(pDev, ZY_PRM, val, &size, &type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParam(HANDLE hDevice, const char *ZY_PRM, const void *val, uint32_t size,
                                            uint32_t type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // Order of answers: null name, then null value, and the handle last, in the dispatcher.
    if (val == nullptr) return ZY_STATUS_BAD_VALUE;
    // No handle check here: the dispatcher answers a bad handle only after the name's checks.
    const ZyDeviceUse use(hDevice);
    // Three outcomes: a live handle gives its device object, the invalid handle value is passed
    // through unchanged, and anything else, such as zero or a closed device's handle, becomes
    // null. The middle pointer is a marker to compare with and must not be dereferenced. The use
    // stays a named local so that the device is held until zyApiParamSet has returned.
    ZyDevice *pDev = use ? use.get() : hDevice == plat::invalidHandle() ? static_cast<ZyDevice *>(hDevice) : nullptr;
    return zyApiParamSet(pDev, ZY_PRM, val, size, type);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t val) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    // &val points at this call's own parameter, which is gone after the return, so the parameter
    // layer has to take the value during the call.
    return zyApiParamSet(pDev, ZY_PRM, &val, 4, ZY_TYPE_INT);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamFloat(HANDLE hDevice, const char *ZY_PRM, float val) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    return zyApiParamSet(pDev, ZY_PRM, &val, 4, ZY_TYPE_FLOAT);
}

// size goes through the value check as well, which zyGetParamString does not do with its own. The
// text is not measured here; the caller's size is what the parameter layer gets.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamString(HANDLE hDevice, const char *ZY_PRM, const char *val, uint32_t size) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(ZY_PRM, "ZY_PRM", ZY_MODULE);
    ZY_CHECK_VALUE(val, "val", ZY_MODULE);
    ZY_CHECK_VALUE(size, "size", ZY_MODULE);
    return zyApiParamSet(pDev, ZY_PRM, val, size, ZY_TYPE_STRING);
}

// Works on image memory alone, with no device handle. No length is passed, so the caller must make
// sure that image points to a complete image.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetImageMetaData(const void *image, int32_t selector, uint32_t *meta_value) {
    ZY_CHECK_VALUE(meta_value, "meta_value", ZY_MODULE);
    // A null image cannot be read; refused like the other missing values.
    ZY_CHECK_VALUE(image, "image", ZY_MODULE);
    return zyApiGetImageMetaData(image, selector, meta_value);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStartAcquisition(HANDLE hDevice) {
    ZY_USE_DEVICE(hDevice, pDev);
    return zyApiFuncStartAcquisition(pDev);
}

// Not required before zyCloseDevice, whose close sequence calls zyApiFuncStopAcquisition itself.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStopAcquisition(HANDLE hDevice) {
    ZY_USE_DEVICE(hDevice, pDev);
    return zyApiFuncStopAcquisition(pDev);
}

// pPrivate is the one argument passed on without a check, so null is let through here. phBuffer is
// tested before the core is called, so a missing place for the handle is refused before anything
// is announced.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAnnounceBuffer(HANDLE hDevice, void *pBuffer, int32_t iSize, void *pPrivate,
                                                  void **phBuffer) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_HANDLE(pBuffer, "pBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(iSize, "iSize", ZY_MODULE);
    ZY_CHECK_HANDLE(phBuffer, "phBuffer", ZY_MODULE);
    return zyApiFuncAnnounceBuffer(pDev, pBuffer, iSize, pPrivate, phBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAllocAndAnnounceBuffer(HANDLE hDevice, int32_t iSize, void *pPrivate,
                                                          void **phBuffer) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_VALUE(iSize, "iSize", ZY_MODULE);
    ZY_CHECK_HANDLE(phBuffer, "phBuffer", ZY_MODULE);
    return zyApiFuncAllocAndAnnounceBuffer(pDev, iSize, pPrivate, phBuffer);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyQueueBuffer(HANDLE hDevice, void *hBuffer) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_BUFFER(pDev, hBuffer);
    return zyApiFuncQueueBuffer(pDev, hBuffer);
}

// ppBuffer and ppPrivate are not checked here and reach the core as given.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRevokeBuffer(HANDLE hDevice, void *hBuffer, void **ppBuffer, void **ppPrivate) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_BUFFER(pDev, hBuffer);
    return zyApiFuncRevokeBuffer(pDev, hBuffer, ppBuffer, ppPrivate);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyFlushQueue(HANDLE hDevice, uint32_t iOperation) {
    ZY_USE_DEVICE(hDevice, pDev);
    return zyApiFuncFlushQueue(pDev, iOperation);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRegisterEvent(HANDLE hDevice, uint32_t iEventType, void **phEvent) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_HANDLE(phEvent, "phEvent", ZY_MODULE);
    return zyApiFuncRegisterEvent(pDev, iEventType, phEvent);
}

// Works by event type, not by the handle from zyRegisterEvent. Types 1 and 2 are also unregistered
// by zyApiFuncClose, after the worker has ended.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyUnRegisterEvent(HANDLE hDevice, uint32_t iEventType) {
    ZY_USE_DEVICE(hDevice, pDev);
    return zyApiFuncUnRegisterEvent(pDev, iEventType);
}

// The device use is held through any wait of up to iTimeout. A close from another thread first
// ends the waits on the device and then waits for this call to return, so the device is not freed
// beneath it.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetData(HANDLE hDevice, void *hEvent, void *pBuffer, uint32_t *piSize,
                                                uint32_t iTimeout) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_EVENT(pDev, hEvent);
    ZY_CHECK_VALUE(pBuffer, "pBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(piSize, "piSize", ZY_MODULE);
    return zyApiFuncEventGetData(pDev, hEvent, pBuffer, piSize, iTimeout);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetInfo(HANDLE hDevice, void *hEvent, uint32_t iInfoCmd, uint32_t *pBuffer) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_EVENT(pDev, hEvent);
    ZY_CHECK_VALUE(pBuffer, "pBuffer", ZY_MODULE);
    return zyApiFuncEventGetInfo(pDev, hEvent, iInfoCmd, pBuffer);
}

// The input pair pInBuffer and iInSize is forwarded unchecked; just the three output pointers are
// tested here.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetDataInfo(HANDLE hDevice, void *hEvent, const void *pInBuffer,
                                                    uint32_t iInSize, uint32_t iInfoCmd, uint32_t *piType,
                                                    void *pOutBuffer, uint32_t *piOutSize) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_EVENT(pDev, hEvent);
    ZY_CHECK_VALUE(piType, "piType", ZY_MODULE);
    ZY_CHECK_VALUE(pOutBuffer, "pOutBuffer", ZY_MODULE);
    ZY_CHECK_VALUE(piOutSize, "piOutSize", ZY_MODULE);
    return zyApiFuncEventGetDataInfo(pDev, hEvent, pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
}

ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventFlush(HANDLE hDevice, void *hEvent) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_EVENT(pDev, hEvent);
    return zyApiFuncEventFlush(pDev, hEvent);
}

// hEvent must still be an event of this device, as for the other event calls; otherwise the core
// is not reached.
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventKill(HANDLE hDevice, void *hEvent) {
    ZY_USE_DEVICE(hDevice, pDev);
    ZY_CHECK_EVENT(pDev, hEvent);
    return zyApiFuncEventKill(pDev, hEvent);
}

}  // extern "C"
