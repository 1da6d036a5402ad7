// The exported functions: argument checks, then the device core or the parameter layer.
#include "zyApi.h"

#include "zyApi/zyApiFunc.h"
#include "zyApi/zyApiLog.h"

#define ZY_MODULE "zyApi\\zyApi"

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

}  // extern "C"
