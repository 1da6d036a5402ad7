#include "zyclient/Error.h"

#include "zyApi.h"

namespace zy {
namespace {

struct StatusText {
    uint32_t code;
    const char *name;
    const char *sentence;
};

const StatusText kStatuses[] = {
    {ZY_STATUS_OK, "ZY_STATUS_OK", "success"},
    {ZY_STATUS_ERROR, "ZY_STATUS_ERROR", "the operation failed"},
    {ZY_STATUS_TIMEOUT, "ZY_STATUS_TIMEOUT", "a wait ran out before the awaited thing happened"},
    {ZY_STATUS_BAD_ARGUMENT, "ZY_STATUS_BAD_ARGUMENT", "an argument was null, zero or invalid"},
    {ZY_STATUS_UNSUPPORTED, "ZY_STATUS_UNSUPPORTED", "the camera does not support this selector or value"},
    {ZY_STATUS_DMA_SETUP_FAILED, "ZY_STATUS_DMA_SETUP_FAILED", "the driver could not set up DMA for the buffer"},
    {ZY_STATUS_NO_MEMORY, "ZY_STATUS_NO_MEMORY", "memory or a thread could not be allocated"},
    {ZY_STATUS_OPEN_FAILED, "ZY_STATUS_OPEN_FAILED", "the device could not be opened"},
    {ZY_STATUS_NOT_IMPLEMENTED, "ZY_STATUS_NOT_IMPLEMENTED", "this camera model does not provide the operation"},
    {ZY_STATUS_REQUEST_FAILED, "ZY_STATUS_REQUEST_FAILED", "the request cannot be carried out"},
    {ZY_STATUS_DRIVER_REQUEST_FAILED, "ZY_STATUS_DRIVER_REQUEST_FAILED", "a request to the camera driver failed"},
    {ZY_STATUS_NO_SENSOR_LAYER, "ZY_STATUS_NO_SENSOR_LAYER", "the camera's sensor model is unknown"},
    {ZY_STATUS_NO_DEVICE, "ZY_STATUS_NO_DEVICE", "no camera was found"},
    {ZY_STATUS_UNKNOWN_NAME, "ZY_STATUS_UNKNOWN_NAME", "the name is not known"},
    {ZY_STATUS_BAD_VALUE, "ZY_STATUS_BAD_VALUE", "the value is out of range or not readable"},
    {ZY_STATUS_BAD_TYPE, "ZY_STATUS_BAD_TYPE", "the value type does not suit the parameter"},
    {ZY_STATUS_BAD_SIZE, "ZY_STATUS_BAD_SIZE", "the buffer is too small"},
    {ZY_STATUS_BAD_MODIFIER, "ZY_STATUS_BAD_MODIFIER", "the parameter does not accept this modifier"},
    {ZY_STATUS_READ_ONLY, "ZY_STATUS_READ_ONLY", "the parameter is read-only"},
    {ZY_STATUS_WRITE_ONLY, "ZY_STATUS_WRITE_ONLY", "the parameter is a command and cannot be read"},
    {ZY_STATUS_ALREADY_REGISTERED, "ZY_STATUS_ALREADY_REGISTERED", "the event type is already registered"},
    {ZY_STATUS_WAIT_ABORTED, "ZY_STATUS_WAIT_ABORTED", "the wait was ended by an event kill"},
    {ZY_STATUS_LENS_NO_ANSWER, "ZY_STATUS_LENS_NO_ANSWER", "the lens did not answer"},
    {ZY_STATUS_LENS_NOT_ENABLED, "ZY_STATUS_LENS_NOT_ENABLED", "lens control is not enabled"},
    {ZY_STATUS_FILE_NOT_FOUND, "ZY_STATUS_FILE_NOT_FOUND", "no flash file with that identifier"},
    {ZY_STATUS_ACCESS_TOO_LONG, "ZY_STATUS_ACCESS_TOO_LONG", "the access is longer than the flash file layer allows"},
    {ZY_STATUS_NO_FILE_SELECTED, "ZY_STATUS_NO_FILE_SELECTED", "no flash file is selected"},
    {ZY_STATUS_ALREADY_OPEN, "ZY_STATUS_ALREADY_OPEN", "the flash file is already open"},
    {ZY_STATUS_CLOSE_NOT_OPEN, "ZY_STATUS_CLOSE_NOT_OPEN", "the flash file is not open"},
    {ZY_STATUS_BAD_OPEN_MODE, "ZY_STATUS_BAD_OPEN_MODE", "the open mode does not allow this"},
    {ZY_STATUS_NOT_OPEN, "ZY_STATUS_NOT_OPEN", "the flash file is not open"},
    {ZY_STATUS_BAD_ACCESS_KEY, "ZY_STATUS_BAD_ACCESS_KEY", "the access key is not recognised"},
    {ZY_STATUS_ACCESS_DENIED, "ZY_STATUS_ACCESS_DENIED", "the access rights do not allow writing"},
    {ZY_STATUS_HOST_FILE_FAILED, "ZY_STATUS_HOST_FILE_FAILED", "the host file could not be opened"},
    {ZY_STATUS_USERSET_UNKNOWN_FEATURE, "ZY_STATUS_USERSET_UNKNOWN_FEATURE", "the user set names an unsupported feature"},
    {ZY_STATUS_USERSET_EMPTY, "ZY_STATUS_USERSET_EMPTY", "the user set is empty"},
    {ZY_STATUS_USERSET_PARSE_ERROR, "ZY_STATUS_USERSET_PARSE_ERROR", "the user set cannot be parsed"},
    {ZY_STATUS_USERSET_FEATURE_TYPE, "ZY_STATUS_USERSET_FEATURE_TYPE", "the user set has a feature of an unhandled type"},
};

const StatusText *find(uint32_t status) {
    for (const StatusText &s : kStatuses)
        if (s.code == status) return &s;
    return nullptr;
}

std::string describe(uint32_t status, const std::string &context) {
    std::string text = context.empty() ? std::string() : context + ": ";
    return text + "status " + std::to_string(status) + " (" + statusName(status) + "): " + statusSentence(status);
}

}  // namespace

const char *statusName(uint32_t status) noexcept {
    const StatusText *s = find(status);
    return s ? s->name : "ZY_STATUS_?";
}

const char *statusSentence(uint32_t status) noexcept {
    const StatusText *s = find(status);
    return s ? s->sentence : "unknown status";
}

Error::Error(uint32_t status, const std::string &context)
    : std::runtime_error(describe(status, context)), status_(status), context_(context) {}

void check(uint32_t status, const char *context) {
    if (status != ZY_STATUS_OK) throw Error(status, context);
}

}  // namespace zy
