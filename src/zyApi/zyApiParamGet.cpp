// Parameter get dispatch: the table of readable names, their readers and encoders.
#include <cstddef>
#include <cstring>

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"
#include "zyApi/zyApiParam.h"
#include "zyApi/zyApiParamEncode.h"

namespace {

// A reader the device's sensor model leaves empty.
constexpr uint32_t kMissingReader = ZY_STATUS_NOT_IMPLEMENTED;

// How a row's value is read and in which type it is delivered. ReaderOf derives from the form the
// pointer type a row must supply, and readAndEncode picks by it the union member to read and the
// encoder to call. The Lc forms call lens getters, None marks a name that cannot be read, and the
// rest go through a salhand slot. A new form needs a case in readAndEncode and in
// zyApiParamGetTable.
enum class Form { U32Int, U32Hex, U32Float, I32Float, F32, U64, U64Hex, Text, None, LcU8Int64, LcU8, LcU16, LcF32 };

template <typename T>
using SalRead = uint32_t (*)(salctx *, T *);
using SalText = uint32_t (*)(salctx *, char *, uint32_t *);
template <typename T>
using LcRead = uint32_t (*)(lcctx *, T *);

// The reader each form takes: a salhand slot or a lens getter of that exact type.
template <Form F>
struct ReaderOf;
template <>
struct ReaderOf<Form::U32Int> {
    using type = SalRead<uint32_t> salhand::*;
};
template <>
struct ReaderOf<Form::U32Hex> {
    using type = SalRead<uint32_t> salhand::*;
};
template <>
struct ReaderOf<Form::U32Float> {
    using type = SalRead<uint32_t> salhand::*;
};
template <>
struct ReaderOf<Form::I32Float> {
    using type = SalRead<uint32_t> salhand::*;
};
template <>
struct ReaderOf<Form::F32> {
    using type = SalRead<float> salhand::*;
};
template <>
struct ReaderOf<Form::U64> {
    using type = SalRead<uint64_t> salhand::*;
};
template <>
struct ReaderOf<Form::U64Hex> {
    using type = SalRead<uint64_t> salhand::*;
};
template <>
struct ReaderOf<Form::Text> {
    using type = SalText salhand::*;
};
template <>
struct ReaderOf<Form::LcU8Int64> {
    using type = LcRead<uint8_t>;
};
template <>
struct ReaderOf<Form::LcU8> {
    using type = LcRead<uint8_t>;
};
template <>
struct ReaderOf<Form::LcU16> {
    using type = LcRead<uint16_t>;
};
template <>
struct ReaderOf<Form::LcF32> {
    using type = LcRead<float>;
};

// One reader per row; the member in use follows from the row's form.
union Reader {
    std::nullptr_t none;
    // The salhand members name a slot, not a function: the function is fetched from the device at
    // the read, so one constant table serves devices with different slots filled. The lens members
    // below are plain function pointers, the same for each device.
    SalRead<uint32_t> salhand::*u32;
    SalRead<float> salhand::*f32;
    SalRead<uint64_t> salhand::*u64;
    SalText salhand::*text;
    LcRead<uint8_t> lc_u8;
    LcRead<uint16_t> lc_u16;
    LcRead<float> lc_f32;
    // Taking nullptr_t itself keeps Reader(nullptr) unambiguous, since nullptr would convert
    // equally well to the other pointer types.
    constexpr Reader(std::nullptr_t) : none(nullptr) {}
    constexpr Reader(SalRead<uint32_t> salhand::*r) : u32(r) {}
    constexpr Reader(SalRead<float> salhand::*r) : f32(r) {}
    constexpr Reader(SalRead<uint64_t> salhand::*r) : u64(r) {}
    constexpr Reader(SalText salhand::*r) : text(r) {}
    constexpr Reader(LcRead<uint8_t> r) : lc_u8(r) {}
    constexpr Reader(LcRead<uint16_t> r) : lc_u16(r) {}
    constexpr Reader(LcRead<float> r) : lc_f32(r) {}
};

struct GetEntry {
    const char *name;
    Form form;
    Reader reader;
    const char *call;  // logged text of the call; null when the reader does not fail
};

// A reader whose type does not match the form does not compile.
template <Form F>
constexpr GetEntry entry(const char *name, typename ReaderOf<F>::type reader, const char *call) {
    // Reader's overloads choose the union member by pointer type, and ReaderOf ties that type to
    // the form, so the member set here is the one readAndEncode later reads. Forms may share a
    // member: U32Int, U32Hex, U32Float and I32Float use u32.
    return {name, F, Reader(reader), call};
}

#define GET_SAL(name, form, field, call) entry<Form::form>(name, &salhand::field, call)
#define GET_LENS(name, form, fn, call) entry<Form::form>(name, &fn, call)
// Built without entry, because ReaderOf has no specialization for None.
#define GET_NONE(name) \
    GetEntry { name, Form::None, Reader(nullptr), nullptr }

const GetEntry kGetTable[] = {
// One row per readable name of the parameter description (src/zyApi/params/parameters.toml).
#include "ParamGetRows.inc"
};

#undef GET_SAL
#undef GET_LENS
#undef GET_NONE

// Logs a failed read and hands the status back unchanged, so a reader can return the result
// directly.
uint32_t failed(const GetEntry &e, uint32_t status, bool lens) {
    if (e.call != nullptr)
        zyApiLog(lens ? "Error on zyGetParam call (%d) - %s\n" : "Error on zyGetParam call (%d) - pDev->salhand.%s\n",
                 static_cast<int>(status), e.call);
    return status;
}

// Calls the entry's salhand reader into v; an empty slot is not called.
template <typename T>
uint32_t readSal(ZyDevice *pDev, const GetEntry &e, SalRead<T> salhand::*slot, T *v) {
    SalRead<T> fn = pDev->salhand.*slot;
    // Which slots are filled depends on the sensor model, so this answer is not logged as an
    // error.
    if (fn == nullptr) return kMissingReader;
    uint32_t status = fn(&pDev->salctx, v);
    return status == ZY_STATUS_OK ? status : failed(e, status, false);
}

template <typename T>
uint32_t readLens(ZyDevice *pDev, const GetEntry &e, LcRead<T> fn, T *v) {
    // No null check is needed: GET_LENS takes the address of a named function.
    uint32_t status = fn(&pDev->lcctx, v);
    return status == ZY_STATUS_OK ? status : failed(e, status, true);
}

// Reads the entry's value and hands it to its encoder.
uint32_t readAndEncode(ZyDevice *pDev, const GetEntry &e, void *val, uint32_t *size, uint32_t *type) {
    uint32_t status = ZY_STATUS_OK;
    switch (e.form) {
    case Form::None: return ZY_STATUS_WRITE_ONLY;
    case Form::U32Int:
    case Form::U32Hex:
    case Form::U32Float:
    case Form::I32Float: {
        uint32_t v = 0;
        if ((status = readSal(pDev, e, e.reader.u32, &v)) != ZY_STATUS_OK) return status;
        if (e.form == Form::U32Int) return ReturnParamInt(val, size, type, v);
        if (e.form == Form::U32Hex) return ReturnParamIntHex(val, size, type, v);
        if (e.form == Form::U32Float) return ReturnParamFloat(val, size, type, static_cast<float>(v));
        // The same bits differ by form: 0xFFFFFFFF gives 4294967296.0 as U32Float, the nearest
        // float to 4294967295, and -1.0 as I32Float.
        return ReturnParamFloat(val, size, type, static_cast<float>(static_cast<int32_t>(v)));
    }
    case Form::F32: {
        float v = 0.0f;
        if ((status = readSal(pDev, e, e.reader.f32, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamFloat(val, size, type, v);
    }
    case Form::U64:
    case Form::U64Hex: {
        uint64_t v = 0;
        if ((status = readSal(pDev, e, e.reader.u64, &v)) != ZY_STATUS_OK) return status;
        return e.form == Form::U64 ? ReturnParamInt64(val, size, type, static_cast<int64_t>(v))
                                   : ReturnParamInt64Hex(val, size, type, static_cast<int64_t>(v));
    }
    case Form::Text: {
        SalText fn = pDev->salhand.*e.reader.text;
        if (fn == nullptr) return kMissingReader;
        // One byte more than the reader is offered, and zeroed, so the text stays terminated even
        // if the reader fills its capacity without a final zero.
        char text[kParamTextSize + 1] = {};
        // The reader takes the caller's capacity as its own, never more than the buffer.
        uint32_t capacity = *size < kParamTextSize ? *size : kParamTextSize;
        uint32_t given = capacity;
        if ((status = fn(&pDev->salctx, text, &capacity)) != ZY_STATUS_OK) return failed(e, status, false);
        // Copied back only when the reader changed it: a caller's size of 1000 is offered as 260
        // and, if the reader leaves that alone, stays 1000.
        if (capacity != given) *size = capacity;
        // A text that fills a capacity below the buffer's may have been cut: read it whole,
        // so that a caller's buffer too small gets 104 and the length, not a cut text and 0.
        if (given < kParamTextSize && std::strlen(text) >= given) {
            // With a size of 10 and a text of 30 characters, a reader that fills the 10 bytes
            // leaves strlen at 10, so the second read is offered 260 and ReturnParamString sees
            // the 30. A size of 0 always leads here. If the second read fails, the first text is
            // kept and no error is returned for it.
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
        if ((status = readLens(pDev, e, e.reader.lc_u8, &v)) != ZY_STATUS_OK) return status;
        return e.form == Form::LcU8 ? ReturnParamInt(val, size, type, v) : ReturnParamInt64(val, size, type, v);
    }
    case Form::LcU16: {
        uint16_t v = 0;
        if ((status = readLens(pDev, e, e.reader.lc_u16, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamInt(val, size, type, v);
    }
    case Form::LcF32: {
        float v = 0.0f;
        if ((status = readLens(pDev, e, e.reader.lc_f32, &v)) != ZY_STATUS_OK) return status;
        return ReturnParamFloat(val, size, type, v);
    }
    }
    return ZY_STATUS_UNKNOWN_NAME;
}

}  // namespace

// Searches for the whole name; unlike the set path it splits off no suffix, so a name with a colon
// matches only a row spelled that way. A null val is a type query for the encoders, but the reader
// still runs first, so a query can fail with the reader's status. The readers use pDev without a
// check, so it must be a live device.
uint32_t zyApiParamGet(ZyDevice *pDev, const char *name, void *val, uint32_t *size, uint32_t *type) {
    if (name == nullptr || size == nullptr || type == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    for (const GetEntry &e : kGetTable)
        if (std::strcmp(e.name, name) == 0) return readAndEncode(pDev, e, val, size, type);
    return ZY_STATUS_UNKNOWN_NAME;
}

// Works from the table alone, so it cannot tell whether a device fills a slot. The count returned
// is that of the whole table, not of the rows written: a call with max 0 touches no output and
// gives the size to allocate for a second call.
size_t zyApiParamGetTable(ZyParamInfo *out, size_t max) {
    size_t n = sizeof kGetTable / sizeof kGetTable[0];
    for (size_t i = 0; i < n && i < max; ++i) {
        const GetEntry &e = kGetTable[i];
        ZyParamInfo info{e.name, ParamTypeInt, false, false, 0};
        switch (e.form) {
        case Form::U32Hex: info.hex = true; break;
        case Form::U64Hex:
            info.hex = true;
            info.type = ParamTypeInt64;
            break;
        case Form::U64: info.type = ParamTypeInt64; break;
        case Form::U32Float:
        case Form::I32Float:
        case Form::F32:
        case Form::LcF32: info.type = ParamTypeFloat; break;
        case Form::Text: info.type = ParamTypeString; break;
        case Form::None:
            info.type = -1;
            info.refusal = ZY_STATUS_WRITE_ONLY;
            break;
        case Form::U32Int:
        case Form::LcU8Int64:
        case Form::LcU8:
        case Form::LcU16: break;
        }
        out[i] = info;
    }
    return n;
}
