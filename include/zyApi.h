/* zyApi — access library for PCIe cameras (CMV20000 and 4096-column sensors).
 * Plain C interface: every function returns a status (ZY_STATUS_OK on success). */
#ifndef ZYAPI_H
#define ZYAPI_H

#include <stddef.h>
#include <stdint.h>

/* HANDLE is the type <windows.h> declares; the header does not include <windows.h>, whose macros
 * (near, far, small, min, max...) would take names of the caller's code. C89 and C99 code that
 * uses both under -pedantic includes <windows.h> first. */
#if !defined(_WIN32) || !defined(_WINNT_)
typedef void *HANDLE;
#endif
#if defined(_WIN32)
#define ZYAPI_CALL __cdecl
#else
#define ZYAPI_CALL
#endif

/* The structs keep their natural layout whatever packing the caller's code has set. */
#if defined(_WIN32) || defined(__GNUC__)
#define ZYAPI_PACK_NATURAL 1
#pragma pack(push, 8)
#endif

/* zyStatusText's linkage: inline where the language has it (C89 has only the compilers' own). */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define ZYAPI_INLINE static inline
#elif defined(__GNUC__)
#define ZYAPI_INLINE static __inline__
#elif defined(_MSC_VER)
#define ZYAPI_INLINE static __inline
#else
#define ZYAPI_INLINE static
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

/* The header the camera writes at the start of every filled image buffer; the image follows it. */
#define ZY_IMAGE_HEADER_SIZE 128u

/* zyGetImageMetaData selectors, as this camera fills the header. */
#define ZY_META_FRAME_NUMBER 0   /* frames made since power-on */
#define ZY_META_BITS_PER_PIXEL 1 /* 16-bit field */
#define ZY_META_TIMESTAMP_LOW 2  /* board time of the frame's start in microseconds, low word */
#define ZY_META_TIMESTAMP_HIGH 3 /* and its high word */
#define ZY_META_FLAGS 4          /* 16-bit field */
#define ZY_META_PAYLOAD_SIZE 5   /* bytes of image after the header */
#define ZY_META_FRAMES_LOST 6    /* frames lost so far in this acquisition */
#define ZY_META_WIDTH 8          /* the image window, as the sensor model set it */
#define ZY_META_HEIGHT 9
#define ZY_META_OFFSET_X 10
#define ZY_META_OFFSET_Y 11
#define ZY_META_USER_FIRST 24 /* user metadata words 24 to 31 */
#define ZY_META_USER_LAST 31

/* What zyEventGetData stores for each filled buffer (ZY_EVENT_INFO_DATA_SIZE gives its size). */
typedef struct ZY_EVENT_DATA {
    void *hBuffer;  /* the handle zyAnnounceBuffer returned; queue it again when done */
    void *pPrivate; /* what the application gave when it announced the buffer */
} ZY_EVENT_DATA;

/* A status as a user reads it: its ZY_STATUS_ name and one sentence. */
typedef struct ZY_STATUS_TEXT {
    uint32_t code;
    const char *name;
    const char *description;
} ZY_STATUS_TEXT;

/* The row of a status; for a number that is no status, a row named "?". Not exported: compiled into the caller. */
ZYAPI_INLINE const ZY_STATUS_TEXT *zyStatusText(uint32_t status) {
    static const ZY_STATUS_TEXT rows[] = {
        {0u, "ZY_STATUS_OK", "success"},
        {1u, "ZY_STATUS_ERROR", "the operation failed"},
        {10u, "ZY_STATUS_TIMEOUT", "a wait ran out before the awaited thing happened"},
        {11u, "ZY_STATUS_BAD_ARGUMENT", "an argument was null, zero or invalid"},
        {12u, "ZY_STATUS_UNSUPPORTED", "the camera does not support this selector or value"},
        {13u, "ZY_STATUS_DMA_SETUP_FAILED", "the driver could not set up DMA for the buffer"},
        {15u, "ZY_STATUS_NO_MEMORY", "memory or a thread could not be allocated"},
        {21u, "ZY_STATUS_OPEN_FAILED", "the device could not be opened"},
        {26u, "ZY_STATUS_NOT_IMPLEMENTED", "this build does not provide the operation"},
        {38u, "ZY_STATUS_REQUEST_FAILED", "the request cannot be carried out"},
        {43u, "ZY_STATUS_DRIVER_REQUEST_FAILED", "a request to the camera driver failed"},
        {49u, "ZY_STATUS_NO_SENSOR_LAYER", "the camera's sensor model is unknown"},
        {56u, "ZY_STATUS_NO_DEVICE", "no camera was found"},
        {100u, "ZY_STATUS_UNKNOWN_NAME", "the name is not known"},
        {101u, "ZY_STATUS_BAD_VALUE", "the value is out of range or not readable"},
        {103u, "ZY_STATUS_BAD_TYPE", "the value type does not suit the parameter"},
        {104u, "ZY_STATUS_BAD_SIZE", "the buffer is too small"},
        {107u, "ZY_STATUS_BAD_MODIFIER", "the parameter does not accept this modifier"},
        {109u, "ZY_STATUS_READ_ONLY", "the parameter is read-only"},
        {110u, "ZY_STATUS_WRITE_ONLY", "the parameter is a command and cannot be read"},
        {112u, "ZY_STATUS_ALREADY_REGISTERED", "the event type is already registered"},
        {113u, "ZY_STATUS_WAIT_ABORTED", "the wait was ended by an event kill"},
        {114u, "ZY_STATUS_LENS_NO_ANSWER", "the lens did not answer"},
        {115u, "ZY_STATUS_LENS_NOT_ENABLED", "lens control is not enabled"},
        {200u, "ZY_STATUS_FILE_NOT_FOUND", "no flash file with that identifier"},
        {201u, "ZY_STATUS_ACCESS_TOO_LONG", "the access is longer than the flash file layer allows"},
        {202u, "ZY_STATUS_NO_FILE_SELECTED", "no flash file is selected"},
        {203u, "ZY_STATUS_ALREADY_OPEN", "the flash file is already open"},
        {204u, "ZY_STATUS_CLOSE_NOT_OPEN", "the flash file is not open"},
        {205u, "ZY_STATUS_BAD_OPEN_MODE", "the open mode does not allow this"},
        {206u, "ZY_STATUS_FILE_DAMAGED", "the flash file is damaged: its record is invalid or its last write was cut"},
        {207u, "ZY_STATUS_NOT_OPEN", "the flash file is not open"},
        {208u, "ZY_STATUS_BAD_ACCESS_KEY", "the access key is not recognised"},
        {209u, "ZY_STATUS_ACCESS_DENIED", "the access rights do not allow writing"},
        {210u, "ZY_STATUS_HOST_FILE_FAILED", "the host file could not be opened"},
        {301u, "ZY_STATUS_USERSET_UNKNOWN_FEATURE", "the user set names an unsupported feature"},
        {302u, "ZY_STATUS_USERSET_EMPTY", "the user set is empty"},
        {303u, "ZY_STATUS_USERSET_PARSE_ERROR", "the user set cannot be parsed"},
        {304u, "ZY_STATUS_USERSET_FEATURE_TYPE", "the user set has a feature of an unhandled type"},
        {0xFFFFFFFFu, "?", "unknown status"},
    };
    size_t i;
    const size_t last = sizeof rows / sizeof rows[0] - 1;
    for (i = 0; i < last; ++i)
        if (rows[i].code == status) break;
    return &rows[i];
}

/* Enumeration and device information. */
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetNumberDevices(uint32_t *pNumberDevices);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size,
                                                 uint32_t *type);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoInt(uint32_t DevId, const char *ZY_PRM, uint32_t *val);
ZYAPI_EXPORT uint32_t ZYAPI_CALL zyGetDeviceInfoString(uint32_t DevId, const char *ZY_PRM, char *val, uint32_t size);

/* Open and close. A device handle is an opaque number: after zyCloseDevice it stays invalid
 * (11) for good. A camera this process has open already is refused (21), as is one that
 * another process holds. zyCloseDevice may race calls on other threads: each completes on
 * the live device or is refused with 11; every zyEventGetData on the device ends with 113. */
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

/* Streaming. Memory given to zyAnnounceBuffer must stay allocated until zyRevokeBuffer has
 * returned: the camera writes into it by DMA whenever the buffer is queued. zyQueueBuffer of
 * a buffer the camera still holds (queued, its event not yet taken by the library, no flush
 * since) gives 38. After zyRevokeBuffer no event names the buffer, also none already waiting.
 * zyEventGetData ends with 10 at its time-out (ZY_INFINITE: none), 113 when zyEventKill or
 * zyCloseDevice ended it, 1 when zyUnRegisterEvent of its event ended it. */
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

#if defined(ZYAPI_PACK_NATURAL)
#undef ZYAPI_PACK_NATURAL
#pragma pack(pop)
#endif

#endif
