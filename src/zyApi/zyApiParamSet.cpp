// Parameter set dispatch: the table of writable names and the command procedures.
#include <cstring>

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"
#include "zyApi/zyApiParam.h"
#include "zyApi/zyApiParamEncode.h"
#include "zyApi/zyApiTransfer.h"

namespace {

// A setter the device's sensor model leaves empty.
constexpr uint32_t kMissingSetter = ZY_STATUS_NOT_IMPLEMENTED;

// What a set of a row does; runEntry holds the case for each value. SalInt and MetadataSelector
// call the row's own salhand slot and LcCommand the row's lens function. The others have their
// target fixed in runEntry, so their rows need only a name and an act. A new value needs a case
// there and in zyApiParamSetTable.
enum class Act {
    ReadOnly,
    Unsupported,
    SalInt,
    SalFreq,
    MetadataSelector,
    FileSelector,
    FileKey,
    FileWrite,
    FileRead,
    UserSetSelector,
    UserSetLoad,
    UserSetSave,
    LcEnable,
    LcFStopVal,
    LcFStopCount,
    LcMoveFocus,
    LcCommand,
    LcIsEnable,
};

using SalSetU32 = uint32_t (*)(salctx *, uint32_t);
using LcCommandFn = uint32_t (*)(lcctx *);

struct SetEntry {
    const char *name;
    Act act;
    SalSetU32 salhand::*slot;  // the setter (SalInt, MetadataSelector): a slot of another type does not compile
    // Called without a null check, so an LcCommand row must fill it.
    LcCommandFn command;       // LcCommand
};

#define SET_RO(name) \
    { name, Act::ReadOnly, nullptr, nullptr }
#define SET_SAL(name, field) \
    { name, Act::SalInt, &salhand::field, nullptr }
#define SET_ACT(name, act) \
    { name, Act::act, nullptr, nullptr }
#define SET_LC(name, fn) \
    { name, Act::LcCommand, nullptr, fn }
#define SET_SLOT(name, act, field) \
    { name, Act::act, &salhand::field, nullptr }

const SetEntry kSetTable[] = {
// One row per writable name of the parameter description (src/zyApi/params/parameters.toml).
#include "ParamSetRows.inc"
};

#undef SET_RO
#undef SET_SAL
#undef SET_ACT
#undef SET_LC
#undef SET_SLOT

// Modifiers with the base names that take them; any other suffix is ignored.
const ZyParamModifier kModifiers[] = {
#include "ParamModifierRows.inc"
};

// A modifier of the table that `base` does not take.
bool refusedModifier(const char *suffix, const char *base) {
    // Separates a suffix the table does not list from one listed only for other bases. With rows
    // (":x", "A") and (":x", "B"), base "B" passes at the second row, base "C" ends with known
    // true and is refused, and suffix ":y" leaves known false and passes. The suffix is compared
    // with its colon, as SplitParamName leaves it.
    bool known = false;
    for (const ZyParamModifier &m : kModifiers) {
        if (std::strcmp(m.suffix, suffix) != 0) continue;
        known = true;
        if (std::strcmp(m.base, base) == 0) return false;
    }
    return known;
}

// Runs one row on a device the caller has already checked; pDev is dereferenced without a test.
// Where a value is parsed, that comes before the call of the target, so a value the parser refuses
// changes nothing on the device.
uint32_t runEntry(ZyDevice *pDev, const SetEntry &e, const void *val, uint32_t size, uint32_t type) {
    uint32_t status = ZY_STATUS_OK;
    uint32_t v = 0;
    switch (e.act) {
    case Act::ReadOnly: return ZY_STATUS_READ_ONLY;
    case Act::Unsupported: return ZY_STATUS_UNSUPPORTED;
    case Act::SalInt:
    case Act::MetadataSelector: {
        if ((status = ParseParamInt(val, size, type, &v)) != ZY_STATUS_OK) return status;
        // The signed comparison refuses more than 0 to 23: 4294967295 reads as -1 and gets
        // ZY_STATUS_BAD_VALUE too, while 24 goes on to the setter.
        if (e.act == Act::MetadataSelector && static_cast<int32_t>(v) < 24) return ZY_STATUS_BAD_VALUE;
        SalSetU32 fn = pDev->salhand.*e.slot;
        if (fn == nullptr) return kMissingSetter;
        return fn(&pDev->salctx, v);
    }
    case Act::SalFreq: {
        float mhz = 0;
        if ((status = ParseParamFloat(val, size, type, &mhz)) != ZY_STATUS_OK) return status;
        if (pDev->salhand.SetFreq == nullptr) return kMissingSetter;
        // SetFreq takes the float by address, so it does not fit the slot type of SetEntry and has
        // an act of its own.
        return pDev->salhand.SetFreq(&pDev->salctx, &mhz);
    }
    case Act::FileSelector: {
        uint32_t file_id = 0;
        if ((status = ParseParamInt(val, size, type, &file_id)) != ZY_STATUS_OK) {
            zyApiLog("Error on zySetParam call (%d) - ParseParamInt(val, size, type, &file_id)\n",
                     static_cast<int>(status));
            return status;
        }
        if ((status = pDev->falctx._up.Set_FileSelector(&pDev->falctx, file_id)) != ZY_STATUS_OK)
            zyApiLog("Error on zySetParam call (%d) - pDev->falctx._up.Set_FileSelector(&pDev->falctx, file_id)\n",
                     static_cast<int>(status));
        return status;
    }
    case Act::FileKey: {
        uint32_t key = 0;
        if ((status = ParseParamInt(val, size, type, &key)) != ZY_STATUS_OK) {
            zyApiLog("Error on zySetParam call (%d) - ParseParamInt(val, size, type, &key)\n",
                     static_cast<int>(status));
            return status;
        }
        if ((status = pDev->falctx._up.Set_FileAccessKey(&pDev->falctx, key)) != ZY_STATUS_OK)
            zyApiLog("Error on zySetParam call (%d) - pDev->falctx._up.Set_FileAccessKey(&pDev->falctx, key)\n",
                     static_cast<int>(status));
        return status;
    }
    // The transfers get val and size as the caller gave them; type is not passed on, so no type is
    // refused here. FileWrite goes from a host file to flash, FileRead the opposite way.
    case Act::FileWrite: return zyApiTransferHostFileToFlash(pDev, val, size);
    case Act::FileRead: return zyApiTransferFlashToHostFile(pDev, val, size);
    case Act::UserSetSelector: {
        uint32_t userset_id = 0;
        if ((status = ParseParamInt(val, size, type, &userset_id)) != ZY_STATUS_OK) {
            zyApiLog("Error on zySetParam call (%d) - ParseParamInt(val, size, type, &userset_id)\n",
                     static_cast<int>(status));
            return status;
        }
        if ((status = USL_Set_UserSetSelector(&pDev->uslctx, static_cast<USL_userset_selector_e>(userset_id))) !=
            ZY_STATUS_OK)
            zyApiLog(
                "Error on zySetParam call (%d) - "
                "USL_Set_UserSetSelector(&pDev->uslctx,(USL_userset_selector_e)userset_id)\n",
                static_cast<int>(status));
        return status;
    }
    // The commands ignore val, size and type, but zyApiParamSet has already refused a null val or
    // a zero size, so a caller must still pass some value.
    case Act::UserSetLoad: return USL_UserSetLoad(&pDev->uslctx);
    case Act::UserSetSave:
        if ((status = USL_UserSetSave(&pDev->uslctx)) != ZY_STATUS_OK)
            zyApiLog("Error on zySetParam call (%d) - USL_UserSetSave(&pDev->uslctx)\n", static_cast<int>(status));
        return status;
    case Act::LcEnable:
        if ((status = ParseParamInt(val, size, type, &v)) != ZY_STATUS_OK) return status;
        return zyApiFuncLCSetEnable(&pDev->lcctx, static_cast<uint8_t>(v));
    case Act::LcFStopVal: {
        float f = 0;
        if ((status = ParseParamFloat(val, size, type, &f)) != ZY_STATUS_OK) return status;
        return zyApiFuncLCSetFStopVal(&pDev->lcctx, static_cast<double>(f));
    }
    case Act::LcFStopCount:
        if ((status = ParseParamInt(val, size, type, &v)) != ZY_STATUS_OK) return status;
        return zyApiFuncLCSetFStopCount(&pDev->lcctx, static_cast<uint16_t>(v));
    case Act::LcMoveFocus:
        if ((status = ParseParamInt(val, size, type, &v)) != ZY_STATUS_OK) return status;
        return zyApiFuncLCMoveFocus(&pDev->lcctx, static_cast<uint16_t>(v));
    case Act::LcCommand: return e.command(&pDev->lcctx);
    case Act::LcIsEnable:
        if ((status = ParseParamInt(val, size, type, &v)) != ZY_STATUS_OK) return status;
        if (v == 0) return ZY_STATUS_OK;
        if ((status = zyApiFuncLCISActivate(&pDev->lcctx)) != ZY_STATUS_OK) return status;
        return zyApiFuncLCISDeactivate(&pDev->lcctx);
    }
    return ZY_STATUS_UNKNOWN_NAME;
}

}  // namespace

// The order of the checks decides the status when several apply: arguments, name split, modifier,
// device, table. An unknown name on a null device gets ZY_STATUS_BAD_ARGUMENT, not
// ZY_STATUS_UNKNOWN_NAME, while a refused modifier is reported even then. The device is tested
// before the search because runEntry dereferences it.
uint32_t zyApiParamSet(ZyDevice *pDev, const char *name, const void *val, uint32_t size, uint32_t type) {
    if (name == nullptr || val == nullptr || size == 0 || static_cast<int32_t>(type) > 2) return ZY_STATUS_BAD_ARGUMENT;
    char suffix[kParamTextSize], base_name[kParamTextSize];
    // No name in the table comes near the split buffers' size.
    if (!SplitParamName(name, suffix, base_name)) return ZY_STATUS_UNKNOWN_NAME;
    // A name without a colon arrives here with the suffix ":value". A suffix the modifier table
    // does not list is dropped, so "Name:foo" then sets "Name".
    if (refusedModifier(suffix, base_name)) return ZY_STATUS_BAD_MODIFIER;
    if (pDev == plat::invalidHandle()) return ZY_STATUS_ERROR;
    // Zero or any value that is not an open device (the frame gives null): refused before a target runs.
    if (pDev == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    // Only the base name is searched and the suffix goes no further, so an accepted modifier runs
    // the same entry as the bare name. The first match wins; a second row of the same name would
    // not run.
    for (const SetEntry &e : kSetTable)
        if (std::strcmp(e.name, base_name) == 0) return runEntry(pDev, e, val, size, type);
    return ZY_STATUS_UNKNOWN_NAME;
}

// The refusal given is what a row's act answers on its own: a row with refusal 0 can still get
// kMissingSetter on a device whose slot is empty. As with the get table, the full count is
// returned even when max cuts the output short.
size_t zyApiParamSetTable(ZyParamInfo *out, size_t max) {
    size_t n = sizeof kSetTable / sizeof kSetTable[0];
    for (size_t i = 0; i < n && i < max; ++i) {
        const SetEntry &e = kSetTable[i];
        ZyParamInfo info{e.name, ParamTypeInt, false, false, 0};
        switch (e.act) {
        case Act::ReadOnly:
            info.type = -1;
            info.refusal = ZY_STATUS_READ_ONLY;
            break;
        case Act::Unsupported:
            info.type = -1;
            info.refusal = ZY_STATUS_UNSUPPORTED;
            break;
        case Act::SalFreq:
        case Act::LcFStopVal: info.type = ParamTypeFloat; break;
        case Act::FileWrite:
        case Act::FileRead: info.type = ParamTypeString; break;
        case Act::UserSetLoad:
        case Act::UserSetSave:
        case Act::LcCommand: info.command = true; break;
        case Act::SalInt:
        case Act::MetadataSelector:
        case Act::FileSelector:
        case Act::FileKey:
        case Act::UserSetSelector:
        case Act::LcEnable:
        case Act::LcFStopCount:
        case Act::LcMoveFocus:
        case Act::LcIsEnable: break;
        }
        out[i] = info;
    }
    return n;
}

// Hands out the table itself, not a copy: it is constant, lives as long as the program and must
// not be freed. A suffix that several bases take has a row for each of them.
size_t zyApiParamModifiers(const ZyParamModifier **out) {
    *out = kModifiers;
    return sizeof kModifiers / sizeof kModifiers[0];
}
