#include "Status.h"

#include <cstdio>

namespace {
const StatusText kStatuses[] = {
    {0, "ZY_STATUS_OK", "success"},
    {1, "ZY_STATUS_ERROR", "the operation failed"},
    {10, "ZY_STATUS_TIMEOUT", "a wait ran out before the awaited thing happened"},
    {11, "ZY_STATUS_BAD_ARGUMENT", "an argument was null, zero or invalid"},
    {12, "ZY_STATUS_UNSUPPORTED", "the camera does not support this selector or value"},
    {13, "ZY_STATUS_DMA_SETUP_FAILED", "the driver could not set up DMA for the buffer"},
    {15, "ZY_STATUS_NO_MEMORY", "memory or a thread could not be allocated"},
    {21, "ZY_STATUS_OPEN_FAILED", "the device could not be opened"},
    {26, "ZY_STATUS_NOT_IMPLEMENTED", "this build does not provide the operation"},
    {38, "ZY_STATUS_REQUEST_FAILED", "the request cannot be carried out"},
    {43, "ZY_STATUS_DRIVER_REQUEST_FAILED", "a request to the camera driver failed"},
    {49, "ZY_STATUS_NO_SENSOR_LAYER", "the camera's sensor model is unknown"},
    {56, "ZY_STATUS_NO_DEVICE", "no camera was found"},
    {100, "ZY_STATUS_UNKNOWN_NAME", "the name is not known"},
    {101, "ZY_STATUS_BAD_VALUE", "the value is out of range or not readable"},
    {103, "ZY_STATUS_BAD_TYPE", "the value type does not suit the parameter"},
    {104, "ZY_STATUS_BAD_SIZE", "the buffer is too small"},
    {107, "ZY_STATUS_BAD_MODIFIER", "the parameter does not accept this modifier"},
    {109, "ZY_STATUS_READ_ONLY", "the parameter is read-only"},
    {110, "ZY_STATUS_WRITE_ONLY", "the parameter is a command and cannot be read"},
    {112, "ZY_STATUS_ALREADY_REGISTERED", "the event type is already registered"},
    {113, "ZY_STATUS_WAIT_ABORTED", "the wait was ended by an event kill"},
    {114, "ZY_STATUS_LENS_NO_ANSWER", "the lens did not answer"},
    {115, "ZY_STATUS_LENS_NOT_ENABLED", "lens control is not enabled"},
    {200, "ZY_STATUS_FILE_NOT_FOUND", "no flash file with that identifier"},
    {201, "ZY_STATUS_ACCESS_TOO_LONG", "the access is longer than the flash file layer allows"},
    {202, "ZY_STATUS_NO_FILE_SELECTED", "no flash file is selected"},
    {203, "ZY_STATUS_ALREADY_OPEN", "the flash file is already open"},
    {204, "ZY_STATUS_CLOSE_NOT_OPEN", "the flash file is not open"},
    {205, "ZY_STATUS_BAD_OPEN_MODE", "the open mode does not allow this"},
    {206, "ZY_STATUS_FILE_DAMAGED", "the flash file is damaged: its record is invalid or its last write was cut"},
    {207, "ZY_STATUS_NOT_OPEN", "the flash file is not open"},
    {208, "ZY_STATUS_BAD_ACCESS_KEY", "the access key is not recognised"},
    {209, "ZY_STATUS_ACCESS_DENIED", "the access rights do not allow writing"},
    {210, "ZY_STATUS_HOST_FILE_FAILED", "the host file could not be opened"},
    {301, "ZY_STATUS_USERSET_UNKNOWN_FEATURE", "the user set names an unsupported feature"},
    {302, "ZY_STATUS_USERSET_EMPTY", "the user set is empty"},
    {303, "ZY_STATUS_USERSET_PARSE_ERROR", "the user set cannot be parsed"},
    {304, "ZY_STATUS_USERSET_FEATURE_TYPE", "the user set has a feature of an unhandled type"},
};
const StatusText kUnknown = {0, "?", "unknown status"};
}  // namespace

const StatusText &statusText(uint32_t code) {
    for (const StatusText &s : kStatuses)
        if (s.code == code) return s;
    return kUnknown;
}

int reportFailure(const char *what, uint32_t status) {
    const StatusText &s = statusText(status);
    std::fprintf(stderr, "zycam: %s: status %u (%s): %s\n", what, status, s.name, s.sentence);
    return 1;
}
