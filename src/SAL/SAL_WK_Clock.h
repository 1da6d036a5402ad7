// Clock synthesis of the camera board: the divider search for the FPGA's
// clock synthesiser and its reconfiguration through FPGA registers 38 and 39.
#pragma once

#include <cstdint>

struct salctx;

struct ClockSynthOutput {
    float requested;    // MHz
    float achieved;     // result
    float weight;       // weight of the squared error in the cost
    uint32_t divider;   // result: 1..128
    uint32_t fraction;  // result: thousandths, 0..875 in steps of 125
    uint32_t fractional_allowed;
    uint32_t disabled;  // not searched: achieved 0, divider 2
};

constexpr uint32_t CLOCK_SYNTH_OUTPUTS = 7;

struct ClockSynthSetup {
    float input;          // reference clock, MHz
    float vco;            // result: input * M / D
    uint32_t bandwidth;   // 1: filter table B, 0: table A
    uint32_t D;           // result
    uint32_t M;           // result
    uint32_t M_fraction;  // result: thousandths
    uint32_t fractional_feedback_allowed;
    ClockSynthOutput outputs[CLOCK_SYNTH_OUTPUTS];
};

constexpr float CLOCK_REFERENCE_MHZ = 250.0f;
// The search's bounds: dividers, multiplier and the synthesiser's VCO range (exclusive).
constexpr uint32_t CLOCK_D_MIN = 2, CLOCK_D_MAX = 106;
constexpr uint32_t CLOCK_M_MIN = 2, CLOCK_M_MAX = 64;
constexpr uint32_t CLOCK_O_MAX = 128;
constexpr float CLOCK_VCO_MIN = 600.0f, CLOCK_VCO_MAX = 1400.0f;
constexpr float CLOCK_INITIAL_COST = 10000.0f;

// One reconfiguration word: the synthesiser register, its new bits and the
// mask of the bits it keeps.
struct ClockConfigWord {
    uint16_t address;
    uint16_t value;
    uint16_t mask;
};
constexpr uint32_t CLOCK_CONFIG_WORDS = 23;

// Lock and filter settings, indexed by M - 1 (M = 1..64).
struct ClockLockRow {
    uint16_t reference_delay;
    uint16_t feedback_delay;
    uint16_t lock_count;
    uint16_t saturation_high;
    uint16_t unlock_count;
};
constexpr uint32_t CLOCK_TABLE_ROWS = 64;
extern const ClockLockRow ClockLockTable[CLOCK_TABLE_ROWS];
extern const uint16_t ClockFilterTableA[CLOCK_TABLE_ROWS];  // bandwidth 0
extern const uint16_t ClockFilterTableB[CLOCK_TABLE_ROWS];  // bandwidth 1

// The set-up used for the sensor clocks: LVDS, input-delay reference and master clock.
void SAL_WK_ClockSetupDefaults(ClockSynthSetup *setup, float cmv_lvds_clk, float idelaye2_refclk,
                               float cmv_master_clock);

// The first setting (smallest D, then M, then M fraction) of least weighted
// squared error. Leaves D = M = 0 when nothing beats the initial cost.
void SAL_WK_FindClockDividers(ClockSynthSetup *setup);

// The 23 words of a found setting, in writing order; 38 when the setting has
// no valid lock or filter row (nothing found).
uint32_t SAL_WK_BuildClockConfig(const ClockSynthSetup *setup, ClockConfigWord words[CLOCK_CONFIG_WORDS]);

// Writes the words and waits for the lock: 38 for a setting without valid
// rows, 10 when the synthesiser stays busy or does not lock.
uint32_t SAL_WK_WriteClockConfig(salctx *ctx, ClockSynthSetup *setup);

// In: requested MHz, out: achieved MHz. 11 for a null argument, otherwise the
// status of SAL_WK_WriteClockConfig.
uint32_t SAL_WK_Set_Clock(salctx *ctx, float *cmv_lvds_clk, float *idelaye2_refclk, float *cmv_master_clock);
