// Lock and loop-filter settings of the clock synthesiser, by feedback multiplier M.
#include "SAL/SAL_WK_Clock.h"

namespace {

// One delay serves both the reference and the feedback path. SAL_WK_BuildClockConfig multiplies it
// by 1024, so it must stay within 31 to keep clear of bit 15, which the mask preserves: 31 with
// 1001 gives 0x7FE9.
constexpr ClockLockRow row(uint16_t delay, uint16_t lock_count) { return {delay, delay, lock_count, 1001, 1}; }

}  // namespace

// Row M - 1 serves multiplier M, so M = 20 reads row(31, 500); a fractional part of M plays no
// role. A row left out would shift the later ones and leave a zeroed last row without a compile
// error.
const ClockLockRow ClockLockTable[CLOCK_TABLE_ROWS] = {
    // M = 1..10
    row(6, 1000), row(6, 1000), row(8, 1000), row(11, 1000), row(14, 1000),
    row(17, 1000), row(19, 1000), row(22, 1000), row(25, 1000), row(28, 1000),
    // M = 11..36
    row(31, 900), row(31, 825), row(31, 750), row(31, 700), row(31, 650), row(31, 625),
    row(31, 575), row(31, 550), row(31, 525), row(31, 500), row(31, 475), row(31, 450),
    row(31, 425), row(31, 400), row(31, 400), row(31, 375), row(31, 350), row(31, 350),
    row(31, 325), row(31, 325), row(31, 300), row(31, 300), row(31, 300), row(31, 275),
    row(31, 275), row(31, 275),
    // M = 37..64
    row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250),
    row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250),
    row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250),
    row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250), row(31, 250),
    row(31, 250), row(31, 250), row(31, 250), row(31, 250),
};

// Used for any bandwidth other than 1. Only the low ten bits of an entry reach the words,
// scattered over registers 0x4E and 0x4F: 0x05F becomes 0x0100 and 0x1990.
const uint16_t ClockFilterTableA[CLOCK_TABLE_ROWS] = {
    // M = 1..13
    0x05F, 0x057, 0x07B, 0x05B, 0x06B, 0x073, 0x073, 0x073, 0x073, 0x04B, 0x04B, 0x04B, 0x0B3,
    // M = 14..23
    0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x053,
    // M = 24..37
    0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063,
    // M = 38..47
    0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093,
    // M = 48..64
    0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3,
    0x0A3, 0x0A3, 0x0A3, 0x0A3,
};

// The table SAL_WK_ClockSetupDefaults selects. Entries do not run in order with M, so none can be
// derived from its neighbours. M = 20 reads 0x3F0, written as 0x9900 and 0x9000.
const uint16_t ClockFilterTableB[CLOCK_TABLE_ROWS] = {
    // M = 1..12
    0x17C, 0x3FC, 0x3F4, 0x3E4, 0x3F8, 0x3C4, 0x3C4, 0x3D8, 0x3E8, 0x3E8, 0x3E8, 0x3B0,
    // M = 13..20
    0x3F0, 0x3F0, 0x3F0, 0x3F0, 0x3F0, 0x3F0, 0x3F0, 0x3F0,
    // M = 21..40
    0x3B0, 0x3B0, 0x3B0, 0x3E8, 0x370, 0x308, 0x370, 0x370, 0x3E8, 0x3E8,
    0x3E8, 0x1C8, 0x330, 0x330, 0x3A8, 0x188, 0x188, 0x188, 0x1F0, 0x188,
    // M = 41..46
    0x110, 0x110, 0x110, 0x110, 0x110, 0x110,
    // M = 47..64
    0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0,
    0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0,
};
