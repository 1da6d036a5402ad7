// Parameter get dispatch: the table of readable names, their readers and encoders.
#include <cstring>

#include "zyApi/zyApiDevice.h"
#include "Base/zyApiLog.h"
#include "zyApi/zyApiParam.h"
#include "zyApi/zyApiParamEncode.h"

namespace {

// A reader the device's sensor model leaves empty.
constexpr uint32_t kMissingReader = ZY_STATUS_NOT_IMPLEMENTED;

enum class Form { U32Int, U32Hex, U32Float, I32Float, F32, U64, U64Hex, Text, None, LcU8Int64, LcU8, LcU16, LcF32 };

using SalText = uint32_t (*)(salctx *, char *, uint32_t *);

struct GetEntry {
    const char *name;
    Form form;
    size_t slot;       // offset of the reader in salhand, for salhand readers
    const void *lens;  // the lens getter, for lens readers
    const char *call;  // logged text of the call; null when the reader does not fail
};

#define GET_SAL(name, form, field, call) {name, Form::form, offsetof(salhand, field), nullptr, call}
#define GET_LENS(name, form, fn, call) {name, Form::form, 0, reinterpret_cast<const void *>(&fn), call}
#define GET_NONE(name) {name, Form::None, 0, nullptr, nullptr}

const GetEntry kGetTable[] = {
    GET_SAL("width", U32Int, GetWidth, "GetWidth(&pDev->salctx, &width)"),
    GET_SAL("height", U32Int, GetHeight, "GetHeight(&pDev->salctx, &height)"),
    GET_SAL("offsetX", U32Int, GetOffsetX, "GetOffsetX(&pDev->salctx, &offset)"),
    GET_SAL("offsetY", U32Int, GetOffsetY, "GetOffsetY(&pDev->salctx, &offset)"),
    GET_SAL("output_mode", U32Int, GetOutputMode, "GetOutputMode(&pDev->salctx, &output_mode)"),
    GET_SAL("exposure", U32Int, GetExposure, "GetExposure(&pDev->salctx, &exp_us)"),
    GET_SAL("gain", U32Int, GetGain, "GetGain(&pDev->salctx, &gain)"),
    GET_SAL("freq", F32, GetFreq, "GetFreq(&pDev->salctx, &freq_mhz)"),
    GET_SAL("frame_overhead_time", I32Float, GetFOT, "GetFOT(&pDev->salctx, &fot)"),
    GET_SAL("acquisition_frame_count", U32Float, GetAcquisitionFrameCount,
        "GetAcquisitionFrameCount(&pDev->salctx, &count)"),
    GET_SAL("acquisition_frame_lost", U32Float, GetAcquisitionFrameLost,
        "GetAcquisitionFrameLost(&pDev->salctx, &frame_lost)"),
    GET_SAL("acquisition_frame_underrun", U32Float, GetAcquisitionFrameUnderrun,
        "GetAcquisitionFrameUnderrun(&pDev->salctx, &frame_underrun)"),
    GET_SAL("black_level_offset", I32Float, GetBlackLevelOffset, "GetBlackLevelOffset(&pDev->salctx, &offset)"),
    GET_SAL("device_type", Text, GetDeviceType, nullptr),
    GET_SAL("device_model_name", Text, GetDeviceModelName, "GetDeviceModelName(&pDev->salctx, DeviceModelName, size)"),
    GET_SAL("device_family_name", Text, GetDeviceFamilyName,
        "GetDeviceFamilyName(&pDev->salctx, DeviceFamilyName, size)"),
    GET_SAL("device_version", Text, GetDeviceVersion, "GetDeviceVersion(&pDev->salctx, DeviceVersion, size)"),
    GET_SAL("device_firmware_version", Text, GetDeviceFirmwareVersion,
        "GetDeviceFirmwareVersion(&pDev->salctx, DeviceFirmwareVersion, size)"),
    GET_SAL("device_serial_number", U32Hex, GetDeviceSerialNumber,
        "GetDeviceSerialNumber(&pDev->salctx, &DeviceSerialNumber, size)"),
    GET_SAL("device_id", U64Hex, GetDeviceID, "GetDeviceID(&pDev->salctx, &DeviceID, size)"),
    GET_SAL("device_user_id", U32Hex, GetDeviceUserID, "GetDeviceUserID(&pDev->salctx, &DeviceUserID, size)"),
    GET_SAL("device_temperature_selector", I32Float, GetDeviceTemperatureSelector,
        "GetDeviceTemperatureSelector(&pDev->salctx, &DeviceTemperatureSelector, size)"),
    GET_SAL("device_temperature", F32, GetDeviceTemperature, "GetDeviceTemperature(&pDev->salctx, &DeviceTemperature)"),
    GET_SAL("device_timestamp", U64, GetDeviceTimestamp, "GetDeviceTimestamp(&pDev->salctx, &DeviceTimestamp, size)"),
    GET_NONE("device_reset"),
    GET_SAL("io_line_selector", U32Int, GetLineSelector, "GetLineSelector(&pDev->salctx, &line_selector)"),
    GET_SAL("io_line_mode", U32Int, GetLineMode, "GetLineMode(&pDev->salctx, &line_mode)"),
    GET_SAL("io_line_inverter", U32Int, GetLineInverter, "GetLineInverter(&pDev->salctx, &line_inverter)"),
    GET_SAL("io_line_source", U32Int, GetLineSource, "GetLineSource(&pDev->salctx, &line_source)"),
    GET_SAL("io_line_status", U32Int, GetLineStatus, "GetLineStatus(&pDev->salctx, &line_status)"),
    GET_SAL("io_line_status_all", U32Int, GetLineStatusAll, "GetLineStatusAll(&pDev->salctx, &line_status_all)"),
    GET_SAL("user_output_selector", U32Int, GetUserOutputSelector,
        "GetUserOutputSelector(&pDev->salctx, &user_output_selector)"),
    GET_SAL("user_output_value", U32Int, GetUserOutputValue, "GetUserOutputValue(&pDev->salctx, &user_output_value)"),
    GET_SAL("user_output_value_all", U32Int, GetUserOutputValueAll,
        "GetUserOutputValueAll(&pDev->salctx, &user_output_value_all)"),
    GET_SAL("user_output_value_all_mask", U32Int, GetUserOutputValueAllMask,
        "GetUserOutputValueAllMask(&pDev->salctx, &user_output_value_all_mask)"),
    GET_SAL("user_nvmem_addr", U32Int, GetUserNVMemAddr, "GetUserNVMemAddr(&pDev->salctx, &user_nvmem_addr)"),
    GET_SAL("user_nvmem_dat", U32Int, GetUserNVMemDat, "GetUserNVMemDat(&pDev->salctx, &user_nvmem_dat)"),
    GET_SAL("trigger_selector", U32Int, GetTriggerSelector, "GetTriggerSelector(&pDev->salctx, &trig_selector)"),
    GET_SAL("trigger_source", U32Int, GetTriggerSource, "GetTriggerSource(&pDev->salctx, &trig_source)"),
    GET_SAL("trigger_mode", U32Int, GetTriggerMode, "GetTriggerMode(&pDev->salctx, &trig_mode)"),
    GET_SAL("trigger_activator", U32Int, GetTriggerActivation, "GetTriggerActivation(&pDev->salctx, &trig_activ)"),
    GET_SAL("trigger_overlap", U32Int, GetTriggerOverlap, "GetTriggerOverlap(&pDev->salctx, &trig_overlap)"),
    GET_LENS("lc_enable", LcU8Int64, zyApiFuncLCGetEnable, "zyApiFuncLCGetEnable(&pDev->lcctx, &IsEnabled)"),
    GET_LENS("lc_fstop_min_val", LcF32, zyApiFuncLCGetFStopMinVal,
         "zyApiFuncLCGetFStopMinVal(&pDev->lcctx, &FStopMinVal)"),
    GET_LENS("lc_fstop_max_val", LcF32, zyApiFuncLCGetFStopMaxVal,
         "zyApiFuncLCGetFStopMaxVal(&pDev->lcctx, &FStopMaxVal)"),
    GET_LENS("lc_fstop_val", LcF32, zyApiFuncLCGetFStopVal, "zyApiFuncLCGetFStopVal(&pDev->lcctx, &FStopVal)"),
    GET_LENS("lc_fstop_min_count", LcU16, zyApiFuncLCGetFStopMinCount,
         "zyApiFuncLCGetFStopMinCount(&pDev->lcctx, &FStopMinCount)"),
    GET_LENS("lc_fstop_max_count", LcU16, zyApiFuncLCGetFStopMaxCount,
         "zyApiFuncLCGetFStopMaxCount(&pDev->lcctx, &FStopMaxCount)"),
    GET_LENS("lc_fstop_count", LcU16, zyApiFuncLCGetFStopCount, "zyApiFuncLCGetFStopCount(&pDev->lcctx, &FStopCount)"),
    GET_LENS("lc_focus_status", LcU16, zyApiFuncLCGetFocusState, "zyApiFuncLCGetFocusState(&pDev->lcctx, &FocusStatus)"),
    GET_LENS("lc_focus_bound", LcU16, zyApiFuncLCGetFocusBound, "zyApiFuncLCGetFocusBound(&pDev->lcctx, &IsFocusBound)"),
    GET_LENS("lc_focal_length_min ", LcU16, zyApiFuncLCGetFocalLengthMin,
         "zyApiFuncLCGetFocalLengthMin(&pDev->lcctx, &FocalDistanceMin)"),
    GET_LENS("lc_focal_length_max", LcU16, zyApiFuncLCGetFocalLengthMax,
         "zyApiFuncLCGetFocalLengthMax(&pDev->lcctx, &FocalDistanceMax)"),
    GET_LENS("lc_is_prime", LcU8, zyApiFuncLCGetIsPrime, "zyApiFuncLCGetIsPrime(&pDev->lcctx, &IsPrime)"),
    GET_LENS("lc_is_zoom", LcU8, zyApiFuncLCGetIsZoom, "zyApiFuncLCGetIsZoom(&pDev->lcctx, &IsZoom)"),
    GET_NONE("lc_fstop_close"),
    GET_NONE("lc_fstop_open"),
    GET_NONE("lc_focus_infinity"),
    GET_NONE("lc_focus_macro"),
    GET_NONE("lc_is_enable"),
    GET_LENS("lc_is_state", LcU16, zyApiFuncLCGeISState, "zyApiFuncLCGeISState(&pDev->lcctx, &ISStatus)"),
};

#undef GET_SAL
#undef GET_LENS
#undef GET_NONE

template <typename Fn> Fn salReader(ZyDevice *pDev, size_t slot) {
    Fn fn;
    std::memcpy(&fn, reinterpret_cast<const char *>(&pDev->salhand) + slot, sizeof fn);
    return fn;
}

template <typename Fn> Fn lensReader(const GetEntry &e) { return reinterpret_cast<Fn>(const_cast<void *>(e.lens)); }

uint32_t failed(const GetEntry &e, uint32_t status, bool lens) {
    if (e.call != nullptr)
        zyApiLog(lens ? "Error on zyGetParam call (%d) - %s\n" : "Error on zyGetParam call (%d) - pDev->salhand.%s\n",
                 static_cast<int>(status), e.call);
    return status;
}

// Calls the entry's salhand reader into v; an empty entry is not called.
template <typename T> uint32_t readSal(ZyDevice *pDev, const GetEntry &e, T *v) {
    auto fn = salReader<uint32_t (*)(salctx *, T *)>(pDev, e.slot);
    if (fn == nullptr) return kMissingReader;
    uint32_t status = fn(&pDev->salctx, v);
    return status == ZY_STATUS_OK ? status : failed(e, status, false);
}

template <typename T> uint32_t readLens(ZyDevice *pDev, const GetEntry &e, T *v) {
    uint32_t status = lensReader<uint32_t (*)(lcctx *, T *)>(e)(&pDev->lcctx, v);
    return status == ZY_STATUS_OK ? status : failed(e, status, true);
}

// Reads the entry's value and hands it to its encoder.
uint32_t readAndEncode(ZyDevice *pDev, const GetEntry &e, void *val, uint32_t *size, uint32_t *type) {
    uint32_t status = ZY_STATUS_OK;
    switch (e.form) {
    case Form::None:
        return ZY_STATUS_WRITE_ONLY;
    case Form::U32Int:
    case Form::U32Hex:
    case Form::U32Float:
    case Form::I32Float: {
        uint32_t v = 0;
        if ((status = readSal(pDev, e, &v)) != ZY_STATUS_OK) return status;
        if (e.form == Form::U32Int) return ReturnParamInt(val, size, type, v);
        if (e.form == Form::U32Hex) return ReturnParamIntHex(val, size, type, v);
        if (e.form == Form::U32Float) return ReturnParamFloat(val, size, type, static_cast<float>(v));
        return ReturnParamFloat(val, size, type, static_cast<float>(static_cast<int32_t>(v)));
    }
    case Form::F32: {
        float v = 0.0f;
        if ((status = readSal(pDev, e, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamFloat(val, size, type, v);
    }
    case Form::U64:
    case Form::U64Hex: {
        uint64_t v = 0;
        if ((status = readSal(pDev, e, &v)) != ZY_STATUS_OK) return status;
        return e.form == Form::U64 ? ReturnParamInt64(val, size, type, static_cast<int64_t>(v))
                                   : ReturnParamInt64Hex(val, size, type, static_cast<int64_t>(v));
    }
    case Form::Text: {
        SalText fn = salReader<SalText>(pDev, e.slot);
        if (fn == nullptr) return kMissingReader;
        char text[kParamTextSize + 1] = {};
        // The reader takes the caller's capacity as its own, never more than the buffer.
        uint32_t capacity = *size < kParamTextSize ? *size : kParamTextSize;
        uint32_t given = capacity;
        if ((status = fn(&pDev->salctx, text, &capacity)) != ZY_STATUS_OK) return failed(e, status, false);
        if (capacity != given) *size = capacity;
        // A text that fills a capacity below the buffer's may have been cut: read it whole,
        // so that a caller's buffer too small gets 104 and the length, not a cut text and 0.
        if (given < kParamTextSize && std::strlen(text) >= given) {
            char whole[kParamTextSize + 1] = {};
            uint32_t whole_capacity = kParamTextSize;
            if (fn(&pDev->salctx, whole, &whole_capacity) == ZY_STATUS_OK) std::memcpy(text, whole, sizeof whole);
        }
        text[kParamTextSize] = '\0';
        return ReturnParamString(val, size, type, text);
    }
    case Form::LcU8Int64:
    case Form::LcU8: {
        uint8_t v = 0;
        if ((status = readLens(pDev, e, &v)) != ZY_STATUS_OK) return status;
        return e.form == Form::LcU8 ? ReturnParamInt(val, size, type, v) : ReturnParamInt64(val, size, type, v);
    }
    case Form::LcU16: {
        uint16_t v = 0;
        if ((status = readLens(pDev, e, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamInt(val, size, type, v);
    }
    case Form::LcF32: {
        float v = 0.0f;
        if ((status = readLens(pDev, e, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamFloat(val, size, type, v);
    }
    }
    return ZY_STATUS_UNKNOWN_NAME;
}

}  // namespace

uint32_t zyApiParamGet(ZyDevice *pDev, const char *name, void *val, uint32_t *size, uint32_t *type) {
    if (name == nullptr || size == nullptr || type == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    for (const GetEntry &e : kGetTable)
        if (std::strcmp(e.name, name) == 0) return readAndEncode(pDev, e, val, size, type);
    return ZY_STATUS_UNKNOWN_NAME;
}
