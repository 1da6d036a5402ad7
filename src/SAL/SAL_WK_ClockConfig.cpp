// The 23 reconfiguration words of a clock synthesiser setting.
#include "SAL/SAL_WK_Clock.h"
#include "zyApi.h"

namespace {

uint16_t high(uint32_t d) { return static_cast<uint16_t>(d / 2); }
uint16_t low(uint32_t d) { return static_cast<uint16_t>(d - d / 2); }
uint16_t edge(uint32_t d) { return static_cast<uint16_t>(d % 2); }
// The counter fields are six bits wide; a count of 64 is written as 0, so that
// dividers 127 and 128 do not spill into the neighbouring field and bit 12.
uint16_t field(uint32_t count) { return static_cast<uint16_t>(count & 63); }
uint16_t reg1(uint32_t d) { return static_cast<uint16_t>(field(high(d)) * 64 + field(low(d))); }
uint16_t steps(uint32_t thousandths) { return static_cast<uint16_t>(thousandths / 125); }

uint16_t reg2(const ClockSynthOutput &out) {
    return static_cast<uint16_t>((out.disabled ? 64 : 0) + edge(out.divider) * 128);
}

}  // namespace

uint32_t SAL_WK_BuildClockConfig(const ClockSynthSetup *setup, ClockConfigWord words[CLOCK_CONFIG_WORDS]) {
    if (setup == nullptr || words == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    const ClockSynthSetup &s = *setup;
    // A search that found nothing leaves D = M = 0: no table row, no valid words.
    if (s.M < 1 || s.M > CLOCK_TABLE_ROWS || s.D < 1) return ZY_STATUS_REQUEST_FAILED;
    // An output whose request nothing approached has no divider to write.
    for (const auto &out : s.outputs)
        if (!out.disabled && (out.divider < 1 || out.divider > CLOCK_O_MAX)) return ZY_STATUS_REQUEST_FAILED;
    const ClockSynthOutput *o = s.outputs;
    const ClockLockRow &lock = ClockLockTable[s.M - 1];
    const uint16_t f = (s.bandwidth == 1 ? ClockFilterTableB : ClockFilterTableA)[s.M - 1];
    const uint16_t fb_frac = s.fractional_feedback_allowed ? 1 : 0;
    const ClockConfigWord table[CLOCK_CONFIG_WORDS] = {
        {0x28, 0xFFFF, 0x0000},
        {0x08, reg1(o[0].divider), 0x1000},
        {0x09, static_cast<uint16_t>(reg2(o[0]) + (o[0].fractional_allowed ? 2048 : 0) + steps(o[0].fraction) * 4096),
         0x8000},
        {0x0A, reg1(o[1].divider), 0x1000},
        {0x0B, reg2(o[1]), 0xFC00},
        {0x0C, reg1(o[2].divider), 0x1000},
        {0x0D, reg2(o[2]), 0xFC00},
        {0x0E, reg1(o[3].divider), 0x1000},
        {0x0F, reg2(o[3]), 0xFC00},
        {0x10, reg1(o[4].divider), 0x1000},
        {0x11, reg2(o[4]), 0xFC00},
        {0x06, reg1(o[5].divider), 0x1000},
        {0x07, reg2(o[5]), static_cast<uint16_t>(o[0].fractional_allowed ? 0xC000 : 0xFC00)},
        {0x12, reg1(o[6].divider), 0x1000},
        {0x13, reg2(o[6]), static_cast<uint16_t>(fb_frac ? 0xC000 : 0xFC00)},
        {0x16, static_cast<uint16_t>(reg1(s.D) + edge(s.D) * 8192), 0xC000},
        {0x14, reg1(s.M), 0x1000},
        {0x15, static_cast<uint16_t>(edge(s.M) * 128 + fb_frac * 2048 + steps(s.M_fraction) * 4096), 0x8000},
        {0x18, lock.lock_count, 0xFC00},
        {0x19, static_cast<uint16_t>(lock.feedback_delay * 1024 + lock.unlock_count), 0x8000},
        {0x1A, static_cast<uint16_t>(lock.reference_delay * 1024 + lock.saturation_high), 0x8000},
        {0x4E, static_cast<uint16_t>((f & 0x200) * 64 + (f & 0x180) * 16 + (f & 0x40) * 4), 0x66FF},
        {0x4F, static_cast<uint16_t>((f & 0x20) * 1024 + (f & 0x18) * 256 + (f & 0x6) * 64 + (f & 0x1) * 16), 0x666F},
    };
    for (uint32_t i = 0; i < CLOCK_CONFIG_WORDS; ++i) words[i] = table[i];
    return ZY_STATUS_OK;
}
