// Camera board I/O: lines, user outputs and triggers behind the selector
// register 23. Every setter is a read-modify-write of one field.
#include "Base/zyApiLog.h"
#include "SAL/SAL.h"

// Each handler here turns a camera I/O setting into one or more accesses to bit fields of a few
// FPGA registers, described by Field constants. Setters go through setField to writeField, getters
// through getField or getSelectedBit to readField, and both end at the driver's GetReg and SetReg
// in ctx->dalhand. The line and trigger handlers take no line or trigger number, so the matching
// selector has to be written first. No setting is cached: the registers hold all the state.
// SAL_WK_InitIOHandlers puts the handlers into a salhand table, through which outside code reaches
// them.
#define IO_MODULE "SAL\\SAL_WK"

namespace {

struct Field {
    uint32_t reg;
    uint32_t shift;
    uint32_t max;  // also the field's mask before the shift
};

// The three selectors share one register, at bits 0-3, 4-7 and 12-15, so changing one has to
// preserve the other two.
constexpr Field kLineSelector{FPGA_REG_IO_SELECT, 0, 0xF};
constexpr Field kTriggerSelector{FPGA_REG_IO_SELECT, 4, 0xF};
constexpr Field kUserOutputSelector{FPGA_REG_IO_SELECT, 12, 0xF};
constexpr Field kLineInverter{FPGA_REG_LINE_CONFIG, 0, 0x1};
constexpr Field kLineMode{FPGA_REG_LINE_CONFIG, 1, 0x1};
constexpr Field kLineSource{FPGA_REG_LINE_CONFIG, 2, 0x1F};
// Ten bits, 7 to 16, one per line that has a state; the other line fields fill bits 0 to 6 of the
// same register.
constexpr Field kLineStates{FPGA_REG_LINE_CONFIG, 7, 0x3FF};
// The trigger fields start at bit 1. Bit 0 belongs to no field here and is written back as it was
// read.
constexpr Field kTriggerSource{FPGA_REG_TRIGGER_CONFIG, 1, 0xF};
constexpr Field kTriggerActivation{FPGA_REG_TRIGGER_CONFIG, 5, 0x7};
constexpr Field kTriggerMode{FPGA_REG_TRIGGER_CONFIG, 8, 0x1};
constexpr Field kTriggerOverlap{FPGA_REG_TRIGGER_CONFIG, 9, 0x3};
// Values and mask are the low and high halves of one register, so writing either half rewrites the
// other with what was just read.
constexpr Field kUserOutputValues{FPGA_REG_USER_OUTPUT, 0, 0xFFFF};
constexpr Field kUserOutputMask{FPGA_REG_USER_OUTPUT, 16, 0xFFFF};

// The counts are tighter than the 4-bit selectors, which could hold up to 15: lines end at 11 and
// triggers at 12.
constexpr uint32_t kLineCount = 12;
constexpr uint32_t kTriggerCount = 13;
constexpr uint32_t kUserOutputCount = 16;
constexpr uint32_t kLinesWithState = 10;

// Dereferences ctx, so callers check it for null first.
bool hasRegisterAccess(const salctx *ctx) {
    return ctx->dalctx && ctx->dalhand && ctx->dalhand->SetReg && ctx->dalhand->GetReg;
}

// A missing driver entry or a failed read gives no value: report it instead
// of delivering a guess, and never write back a register that was not read.
uint32_t readRegister(salctx *ctx, uint32_t reg, uint32_t *value) {
    if (!hasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    return ctx->dalhand->GetReg(ctx->dalctx, reg, value);
}

// Does not check the range itself: a value above f.max would spill into the neighbouring fields,
// so callers bound it first.
uint32_t writeField(salctx *ctx, const Field &f, uint32_t value) {
    // Without driver entries the access is skipped and the setter still succeeds.
    if (!hasRegisterAccess(ctx)) return ZY_STATUS_OK;
    uint32_t reg = 0;
    uint32_t status = ctx->dalhand->GetReg(ctx->dalctx, f.reg, &reg);
    if (status != ZY_STATUS_OK) return status;
    // Clears the field, then inserts the value. For kTriggerSource (shift 1, max 0xF) and value 5,
    // bits 0x1E are cleared and 0x0A is set; the other bits stay.
    reg = (reg & ~(f.max << f.shift)) | (value << f.shift);
    return ctx->dalhand->SetReg(ctx->dalctx, f.reg, reg);
}

// Leaves *value untouched when the read fails. Example: kLineSource in a register reading 0x2C
// gives (0x2C >> 2) & 0x1F = 11.
uint32_t readField(salctx *ctx, const Field &f, uint32_t *value) {
    uint32_t reg = 0;
    uint32_t status = readRegister(ctx, f.reg, &reg);
    if (status != ZY_STATUS_OK) return status;
    *value = (reg >> f.shift) & f.max;
    return ZY_STATUS_OK;
}

uint32_t setField(salctx *ctx, const Field &f, uint32_t limit, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", IO_MODULE);
    // The limit may be lower than the field's max but must not exceed it. It is tested before the
    // driver entries, so a bad value is refused even when there is no register access.
    if (value > limit) return ZY_STATUS_BAD_VALUE;
    return writeField(ctx, f, value);
}

// Unlike a setter, a getter fails with ZY_STATUS_REQUEST_FAILED when the driver entries are
// missing, since it has no value to deliver.
uint32_t getField(salctx *ctx, const Field &f, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", IO_MODULE);
    ZY_CHECK_VALUE(value, "val", IO_MODULE);
    return readField(ctx, f, value);
}

// Bit `selected` of a bit field, where the selector sits in register 23.
uint32_t getSelectedBit(salctx *ctx, const Field &selector, const Field &bits, uint32_t count, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", IO_MODULE);
    ZY_CHECK_VALUE(value, "val", IO_MODULE);
    uint32_t s = 0, all = 0;
    uint32_t status = readField(ctx, selector, &s);
    if (status != ZY_STATUS_OK) return status;
    status = readField(ctx, bits, &all);
    if (status != ZY_STATUS_OK) return status;
    *value = s < count ? (all >> s) & 1u : 0u;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_SetLineSelector(salctx *ctx, uint32_t v) { return setField(ctx, kLineSelector, kLineCount - 1, v); }
uint32_t SAL_WK_SetLineMode(salctx *ctx, uint32_t v) { return setField(ctx, kLineMode, 1, v); }
uint32_t SAL_WK_SetLineInverter(salctx *ctx, uint32_t v) { return setField(ctx, kLineInverter, 1, v); }
uint32_t SAL_WK_SetLineSource(salctx *ctx, uint32_t v) { return setField(ctx, kLineSource, 31, v); }
uint32_t SAL_WK_GetLineSelector(salctx *ctx, uint32_t *v) { return getField(ctx, kLineSelector, v); }
uint32_t SAL_WK_GetLineMode(salctx *ctx, uint32_t *v) { return getField(ctx, kLineMode, v); }
uint32_t SAL_WK_GetLineInverter(salctx *ctx, uint32_t *v) { return getField(ctx, kLineInverter, v); }
uint32_t SAL_WK_GetLineSource(salctx *ctx, uint32_t *v) { return getField(ctx, kLineSource, v); }
uint32_t SAL_WK_GetLineStatus(salctx *ctx, uint32_t *v) {
    return getSelectedBit(ctx, kLineSelector, kLineStates, kLinesWithState, v);
}
// Bit n is the state of line n, whatever the selector holds.
uint32_t SAL_WK_GetLineStatusAll(salctx *ctx, uint32_t *v) { return getField(ctx, kLineStates, v); }

uint32_t SAL_WK_SetUserOutputSelector(salctx *ctx, uint32_t v) {
    return setField(ctx, kUserOutputSelector, kUserOutputCount - 1, v);
}
uint32_t SAL_WK_SetUserOutputValueAll(salctx *ctx, uint32_t v) { return setField(ctx, kUserOutputValues, 0xFFFF, v); }
uint32_t SAL_WK_SetUserOutputValueAllMask(salctx *ctx, uint32_t v) { return setField(ctx, kUserOutputMask, 0xFFFF, v); }
uint32_t SAL_WK_GetUserOutputSelector(salctx *ctx, uint32_t *v) { return getField(ctx, kUserOutputSelector, v); }
uint32_t SAL_WK_GetUserOutputValue(salctx *ctx, uint32_t *v) {
    return getSelectedBit(ctx, kUserOutputSelector, kUserOutputValues, kUserOutputCount, v);
}
uint32_t SAL_WK_GetUserOutputValueAll(salctx *ctx, uint32_t *v) { return getField(ctx, kUserOutputValues, v); }
uint32_t SAL_WK_GetUserOutputValueAllMask(salctx *ctx, uint32_t *v) { return getField(ctx, kUserOutputMask, v); }

// The mask limits which outputs take the values written: narrow it to the
// selected output, write, and put the old mask back.
uint32_t SAL_WK_SetUserOutputValue(salctx *ctx, uint32_t v) {
    ZY_CHECK_VALUE(ctx, "ctx", IO_MODULE);
    if (v > 1) return ZY_STATUS_BAD_VALUE;
    // Tested here because readField would report a failure, while the other setters succeed
    // without driver entries.
    if (!hasRegisterAccess(ctx)) return ZY_STATUS_OK;
    // The selector field is 4 bits wide, so s is at most 15 and both shifts below stay within the
    // 16-bit limit of setField.
    uint32_t s = 0, old_mask = 0;
    uint32_t status = readField(ctx, kUserOutputSelector, &s);
    if (status == ZY_STATUS_OK) status = readField(ctx, kUserOutputMask, &old_mask);
    if (status != ZY_STATUS_OK) return status;
    // Without the narrowed mask the value write would reach every output of the old mask.
    status = SAL_WK_SetUserOutputValueAllMask(ctx, 1u << s);
    if (status != ZY_STATUS_OK) return status;
    // Replaces all sixteen value bits. For output 3 and v = 1 the mask is 0x0008 and the values
    // become 0x0008; the zeros for the other outputs are held off by the mask.
    status = SAL_WK_SetUserOutputValueAll(ctx, v << s);
    // Runs even when the value write failed, so that the narrowed mask does not stay behind. The
    // value write's error takes precedence over the restore's.
    uint32_t restore = SAL_WK_SetUserOutputValueAllMask(ctx, old_mask);
    return status != ZY_STATUS_OK ? status : restore;
}

uint32_t SAL_WK_SetTriggerSelector(salctx *ctx, uint32_t v) {
    return setField(ctx, kTriggerSelector, kTriggerCount - 1, v);
}
uint32_t SAL_WK_SetTriggerMode(salctx *ctx, uint32_t v) { return setField(ctx, kTriggerMode, 1, v); }
uint32_t SAL_WK_SetTriggerSource(salctx *ctx, uint32_t v) { return setField(ctx, kTriggerSource, 15, v); }
uint32_t SAL_WK_SetTriggerActivation(salctx *ctx, uint32_t v) { return setField(ctx, kTriggerActivation, 7, v); }
uint32_t SAL_WK_SetTriggerOverlap(salctx *ctx, uint32_t v) { return setField(ctx, kTriggerOverlap, 3, v); }
uint32_t SAL_WK_GetTriggerSelector(salctx *ctx, uint32_t *v) { return getField(ctx, kTriggerSelector, v); }
uint32_t SAL_WK_GetTriggerMode(salctx *ctx, uint32_t *v) { return getField(ctx, kTriggerMode, v); }
uint32_t SAL_WK_GetTriggerSource(salctx *ctx, uint32_t *v) { return getField(ctx, kTriggerSource, v); }
uint32_t SAL_WK_GetTriggerActivation(salctx *ctx, uint32_t *v) { return getField(ctx, kTriggerActivation, v); }
uint32_t SAL_WK_GetTriggerOverlap(salctx *ctx, uint32_t *v) { return getField(ctx, kTriggerOverlap, v); }

}  // namespace

// Fills only the I/O entries and leaves the rest of the table alone. The setters share one
// signature and the getters another, so two swapped entries would still compile.
void SAL_WK_InitIOHandlers(salhand *t) {
    t->SetLineSelector = SAL_WK_SetLineSelector;
    t->SetLineMode = SAL_WK_SetLineMode;
    t->SetLineInverter = SAL_WK_SetLineInverter;
    t->SetLineSource = SAL_WK_SetLineSource;
    t->GetLineSelector = SAL_WK_GetLineSelector;
    t->GetLineMode = SAL_WK_GetLineMode;
    t->GetLineInverter = SAL_WK_GetLineInverter;
    t->GetLineSource = SAL_WK_GetLineSource;
    t->GetLineStatus = SAL_WK_GetLineStatus;
    t->GetLineStatusAll = SAL_WK_GetLineStatusAll;
    t->SetUserOutputSelector = SAL_WK_SetUserOutputSelector;
    t->SetUserOutputValue = SAL_WK_SetUserOutputValue;
    t->SetUserOutputValueAll = SAL_WK_SetUserOutputValueAll;
    t->SetUserOutputValueAllMask = SAL_WK_SetUserOutputValueAllMask;
    t->GetUserOutputSelector = SAL_WK_GetUserOutputSelector;
    t->GetUserOutputValue = SAL_WK_GetUserOutputValue;
    t->GetUserOutputValueAll = SAL_WK_GetUserOutputValueAll;
    t->GetUserOutputValueAllMask = SAL_WK_GetUserOutputValueAllMask;
    t->SetTriggerSelector = SAL_WK_SetTriggerSelector;
    t->SetTriggerMode = SAL_WK_SetTriggerMode;
    t->SetTriggerSource = SAL_WK_SetTriggerSource;
    t->SetTriggerActivation = SAL_WK_SetTriggerActivation;
    t->SetTriggerOverlap = SAL_WK_SetTriggerOverlap;
    t->GetTriggerSelector = SAL_WK_GetTriggerSelector;
    t->GetTriggerMode = SAL_WK_GetTriggerMode;
    t->GetTriggerSource = SAL_WK_GetTriggerSource;
    t->GetTriggerActivation = SAL_WK_GetTriggerActivation;
    t->GetTriggerOverlap = SAL_WK_GetTriggerOverlap;
}
