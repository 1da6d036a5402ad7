/* zyApi — access library for PCIe cameras (CMV20000 and 4096-column sensors).
 * Plain C interface: every function returns a status (ZY_STATUS_OK on success). */
#ifndef ZYAPI_H
#define ZYAPI_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#define ZYAPI_CALL __cdecl
#else
typedef void *HANDLE;
#define ZYAPI_CALL
#endif

#if defined(_WIN32)
#if defined(ZYAPI_BUILD)
#define ZYAPI_EXPORT __declspec(dllexport)
#else
#define ZYAPI_EXPORT __declspec(dllimport)
#endif
#else
#define ZYAPI_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status numbers. */
#define ZY_STATUS_OK 0u
#define ZY_STATUS_ERROR 1u
#define ZY_STATUS_TIMEOUT 10u
#define ZY_STATUS_BAD_ARGUMENT 11u
#define ZY_STATUS_UNSUPPORTED 12u
#define ZY_STATUS_DMA_SETUP_FAILED 13u
#define ZY_STATUS_NO_MEMORY 15u
#define ZY_STATUS_OPEN_FAILED 21u
#define ZY_STATUS_NOT_IMPLEMENTED 26u
#define ZY_STATUS_REQUEST_FAILED 38u
#define ZY_STATUS_DRIVER_REQUEST_FAILED 43u
#define ZY_STATUS_NO_SENSOR_LAYER 49u
#define ZY_STATUS_NO_DEVICE 56u
#define ZY_STATUS_UNKNOWN_NAME 100u
#define ZY_STATUS_BAD_VALUE 101u
#define ZY_STATUS_BAD_TYPE 103u
#define ZY_STATUS_BAD_SIZE 104u
#define ZY_STATUS_BAD_MODIFIER 107u
#define ZY_STATUS_READ_ONLY 109u
#define ZY_STATUS_WRITE_ONLY 110u
#define ZY_STATUS_ALREADY_REGISTERED 112u
#define ZY_STATUS_WAIT_ABORTED 113u
#define ZY_STATUS_LENS_NO_ANSWER 114u
#define ZY_STATUS_LENS_NOT_ENABLED 115u
#define ZY_STATUS_FILE_NOT_FOUND 200u
#define ZY_STATUS_ACCESS_TOO_LONG 201u
#define ZY_STATUS_NO_FILE_SELECTED 202u
#define ZY_STATUS_ALREADY_OPEN 203u
#define ZY_STATUS_CLOSE_NOT_OPEN 204u
#define ZY_STATUS_BAD_OPEN_MODE 205u
#define ZY_STATUS_FILE_DAMAGED 206u
#define ZY_STATUS_NOT_OPEN 207u
#define ZY_STATUS_BAD_ACCESS_KEY 208u
#define ZY_STATUS_ACCESS_DENIED 209u
#define ZY_STATUS_HOST_FILE_FAILED 210u
#define ZY_STATUS_USERSET_UNKNOWN_FEATURE 301u
#define ZY_STATUS_USERSET_EMPTY 302u
#define ZY_STATUS_USERSET_PARSE_ERROR 303u
#define ZY_STATUS_USERSET_FEATURE_TYPE 304u

/* Value types of the get, set and device information functions. */
#define ZY_TYPE_INT 0u    /* 32-bit integer */
#define ZY_TYPE_FLOAT 1u  /* 32-bit IEEE-754 float */
#define ZY_TYPE_STRING 2u /* text in the caller's buffer, not necessarily zero-terminated */
#define ZY_TYPE_INT64 3u  /* 64-bit integer */

/* zyOpenDevice: how DevId is read. */
#define ZY_OPEN_BY_INDEX 0u
#define ZY_OPEN_BY_SERIAL_NUMBER 1u
#define ZY_OPEN_BY_USER_ID 2u

/* Event types and event information commands. */
#define ZY_EVENT_NEW_BUFFER 1u
#define ZY_EVENT_TYPE_2 2u
#define ZY_EVENT_INFO_TYPE 0u
#define ZY_EVENT_INFO_NUM_IN_QUEUE 1u
#define ZY_EVENT_INFO_NUM_FIRED 2u
#define ZY_EVENT_INFO_DATA_SIZE 4u
#define ZY_INFINITE 0xFFFFFFFFu

/* Enumeration and device information. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetNumberDevices(uint32_t *pNumberDevices);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size,
                                                 uint32_t *type);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoInt(uint32_t DevId, const char *ZY_PRM, uint32_t *val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoString(uint32_t DevId, const char *ZY_PRM, char *val, uint32_t size);

/* Open and close. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyCloseDevice(HANDLE hDevice);

/* Parameters. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParam(HANDLE hDevice, const char *ZY_PRM, void *val, uint32_t *size,
                                            uint32_t *type);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t *val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamFloat(HANDLE hDevice, const char *ZY_PRM, float *val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamInt64(HANDLE hDevice, const char *ZY_PRM, int64_t *val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetParamString(HANDLE hDevice, const char *ZY_PRM, char *val, uint32_t size);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParam(HANDLE hDevice, const char *ZY_PRM, const void *val, uint32_t size,
                                            uint32_t type);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamInt(HANDLE hDevice, const char *ZY_PRM, int32_t val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamFloat(HANDLE hDevice, const char *ZY_PRM, float val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zySetParamString(HANDLE hDevice, const char *ZY_PRM, const char *val, uint32_t size);

/* Image metadata: one field of the header at the start of a filled buffer. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetImageMetaData(const void *image, int32_t selector, uint32_t *meta_value);

/* Streaming. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStartAcquisition(HANDLE hDevice);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyStopAcquisition(HANDLE hDevice);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAnnounceBuffer(HANDLE hDevice, void *pBuffer, int32_t iSize, void *pPrivate,
                                                  void **phBuffer);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyAllocAndAnnounceBuffer(HANDLE hDevice, int32_t iSize, void *pPrivate,
                                                          void **phBuffer);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyQueueBuffer(HANDLE hDevice, void *hBuffer);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRevokeBuffer(HANDLE hDevice, void *hBuffer, void **ppBuffer, void **ppPrivate);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyFlushQueue(HANDLE hDevice, uint32_t iOperation);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyRegisterEvent(HANDLE hDevice, uint32_t iEventType, void **phEvent);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyUnRegisterEvent(HANDLE hDevice, uint32_t iEventType);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetData(HANDLE hDevice, void *hEvent, void *pBuffer, uint32_t *piSize,
                                                uint32_t iTimeout);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetInfo(HANDLE hDevice, void *hEvent, uint32_t iInfoCmd, uint32_t *pBuffer);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventGetDataInfo(HANDLE hDevice, void *hEvent, const void *pInBuffer,
                                                    uint32_t iInSize, uint32_t iInfoCmd, uint32_t *piType,
                                                    void *pOutBuffer, uint32_t *piOutSize);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventFlush(HANDLE hDevice, void *hEvent);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyEventKill(HANDLE hDevice, void *hEvent);

#ifdef __cplusplus
}
#endif

#endif
