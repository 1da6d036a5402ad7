#include "board/ClockSynth.h"

#include "board/Board.h"
#include "zyemu.h"

namespace zyemu {

namespace {

BlockRegistrar registrar(ClockSynth::kOrder, [](Board &b) { return std::make_unique<ClockSynth>(b); });

// The synthesiser's power-on configuration: 1200 MHz VCO (D 5, M 24) giving
// 240, 200 and 30 MHz on outputs 0, 1 and 2; outputs 3..6 off.
struct Word {
    uint16_t address, value, mask;
};
// Each row is address, value and the mask of bits to keep, merged as a driver's own words are.
// 0x16 holds low 3, high 2 and the edge bit, so D is 5; 0x14 holds 12 and 12, so M is 24.
const Word kPowerOn[] = {
    {0x28, 0xFFFF, 0x0000}, {0x08, 0x0083, 0x1000}, {0x09, 0x0080, 0x8000}, {0x0A, 0x00C3, 0x1000},
    {0x0B, 0x0000, 0xFC00}, {0x0C, 0x0514, 0x1000}, {0x0D, 0x0000, 0xFC00}, {0x0E, 0x0041, 0x1000},
    {0x0F, 0x0040, 0xFC00}, {0x10, 0x0041, 0x1000}, {0x11, 0x0040, 0xFC00}, {0x06, 0x0041, 0x1000},
    {0x07, 0x0040, 0xFC00}, {0x12, 0x0041, 0x1000}, {0x13, 0x0040, 0xFC00}, {0x16, 0x2083, 0xC000},
    {0x14, 0x030C, 0x1000}, {0x15, 0x0000, 0x8000}, {0x18, 0x0190, 0xFC00}, {0x19, 0x7C01, 0x8000},
    {0x1A, 0x7FE9, 0x8000}, {0x4E, 0x9900, 0x66FF}, {0x4F, 0x8800, 0x666F},
};

// What the silicon needs for each feedback multiplier M = 1..64: the lock
// delay, the lock count and the loop filter of either bandwidth.
const uint16_t kLockDelay[64] = {6,  6,  8,  11, 14, 17, 19, 22, 25, 28, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31,
                                 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31,
                                 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
// Indexed by M - 1: M 24 uses entry 23, which is 400, the 0x190 that the power-on table puts in
// word 0x18.
const uint16_t kLockCount[64] = {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 900, 825, 750,
                                 700,  650,  625,  575,  550,  525,  500,  475,  450,  425,  400, 400, 375,
                                 350,  350,  325,  325,  300,  300,  300,  275,  275,  275,  250, 250, 250,
                                 250,  250,  250,  250,  250,  250,  250,  250,  250,  250,  250, 250, 250,
                                 250,  250,  250,  250,  250,  250,  250,  250,  250,  250,  250, 250};
const uint16_t kFilterLow[64] = {
    0x05F, 0x057, 0x07B, 0x05B, 0x06B, 0x073, 0x073, 0x073, 0x073, 0x04B, 0x04B, 0x04B, 0x0B3, 0x053, 0x053, 0x053,
    0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x053, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063, 0x063,
    0x063, 0x063, 0x063, 0x063, 0x063, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x093, 0x0A3,
    0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3, 0x0A3};
const uint16_t kFilterHigh[64] = {
    0x17C, 0x3FC, 0x3F4, 0x3E4, 0x3F8, 0x3C4, 0x3C4, 0x3D8, 0x3E8, 0x3E8, 0x3E8, 0x3B0, 0x3F0, 0x3F0, 0x3F0, 0x3F0,
    0x3F0, 0x3F0, 0x3F0, 0x3F0, 0x3B0, 0x3B0, 0x3B0, 0x3E8, 0x370, 0x308, 0x370, 0x370, 0x3E8, 0x3E8, 0x3E8, 0x1C8,
    0x330, 0x330, 0x3A8, 0x188, 0x188, 0x188, 0x1F0, 0x188, 0x110, 0x110, 0x110, 0x110, 0x110, 0x110, 0x0E0, 0x0E0,
    0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0, 0x0E0};

// Output counter registers: first word (high and low times), second word (flags).
const uint8_t kOutputReg1[ClockSynth::kOutputs] = {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x06, 0x12};
const uint8_t kOutputReg2[ClockSynth::kOutputs] = {0x09, 0x0B, 0x0D, 0x0F, 0x11, 0x07, 0x13};

constexpr uint16_t kNoCount = 0x40;
constexpr uint16_t kEdge = 0x80;
constexpr uint16_t kFracEnable = 0x800;

// A counter's divide value from its six-bit high and low times (0 counts 64)
// and its edge bit; 0 when the three disagree.
uint32_t counter(uint16_t reg1, bool edge) {
    uint32_t low = reg1 & 63, high = (reg1 >> 6) & 63;
    if (low == 0) low = 64;
    if (high == 0 && low == 64) high = 64;
    if (low != high + (edge ? 1u : 0u)) return 0;
    return high + low;
}

// Gathers the ten filter bits, scattered over two words, into the layout of the filter tables. The
// power-on words 0x9900 and 0x8800 give 0x3E8, the high-bandwidth entry for M 24.
uint16_t filterOf(uint16_t w4e, uint16_t w4f) {
    return static_cast<uint16_t>((((w4e >> 15) & 1) << 9) | (((w4e >> 11) & 3) << 7) | (((w4e >> 8) & 1) << 6) |
                                 (((w4f >> 15) & 1) << 5) | (((w4f >> 11) & 3) << 3) | (((w4f >> 7) & 3) << 1) |
                                 ((w4f >> 4) & 1));
}

// D, M, the VCO frequency and the dividers decoded before the fault stay in the result for
// inspection; only the output frequencies are cleared.
ClockSynth::Setting invalid(ClockSynth::Setting s, const char *fault) {
    s.valid = false;
    s.fault = fault;
    for (double &f : s.output_mhz) f = 0.0;
    return s;
}

}  // namespace

ClockSynth::ClockSynth(Board &board) : board_(board) {
    board.claim(RegisterDef{kDataRegister, "CLOCK_DRP_DATA", Access::WriteOnly, 0, this});
    board.claim(RegisterDef{kControlRegister, "CLOCK_DRP_CONTROL", Access::ReadWrite, 0, this});
}

// The board comes up already locked on the power-on setting, with no countdown. Injected faults
// and changed read counts go back to their defaults too.
void ClockSynth::reset() {
    for (uint16_t &w : drp_) w = 0;
    for (const Word &w : kPowerOn)
        drp_[w.address] = static_cast<uint16_t>((drp_[w.address] & w.mask) | (w.value & ~w.mask));
    data_ = 0;
    reconfiguring_ = false;
    busy_left_ = 0;
    lock_pending_ = false;
    lock_left_ = 0;
    setting_ = decode(drp_);
    locked_ = setting_.valid;
    reconfigurations_ = 0;
    busy_reads_ = 1;
    lock_reads_ = 1;
    stuck_busy_ = false;
    never_lock_ = false;
}

// Checks run from the power word to the outputs and the first failure names the fault, so a
// setting with several errors reports only the earliest.
ClockSynth::Setting ClockSynth::decode(const uint16_t drp[kAddresses]) {
    Setting s;
    if (drp[0x28] != 0xFFFF) return invalid(s, "power word is not 0xFFFF");
    const uint16_t div = drp[0x16];
    // The bypass bit means divide by 1 whatever the times say. Otherwise counter() returns 0 for
    // inconsistent times, which the range check below rejects.
    s.D = (div & 0x1000) ? 1 : counter(div, (div & 0x2000) != 0);
    if (s.D < 1 || s.D > 106) return invalid(s, "input divider D out of range or inconsistent");
    const uint16_t fb2 = drp[0x15];
    if (fb2 & kNoCount) return invalid(s, "feedback counter bypassed");
    const uint32_t m = counter(drp[0x14], (fb2 & kEdge) != 0);
    if (m < 2 || m > 64) return invalid(s, "feedback multiplier M out of range or inconsistent");
    // The fraction counts eighths: a counter of 24 with fraction 4 makes M 24.5, and with D 5 a
    // VCO of 1225 MHz. The table row still follows the whole part, m.
    s.M = m + ((fb2 & kFracEnable) ? ((fb2 >> 12) & 7) / 8.0 : 0.0);
    s.vco_mhz = kReferenceMHz * s.M / s.D;
    // Both limits are exclusive, so exactly 600 or 1400 MHz is refused.
    if (!(s.vco_mhz > 600.0 && s.vco_mhz < 1400.0)) return invalid(s, "VCO outside 600..1400 MHz");
    // Lock detector and loop filter must be the ones for this M.
    const uint32_t row = m - 1;
    if ((drp[0x18] & 0x3FF) != kLockCount[row]) return invalid(s, "lock count does not match M");
    if (((drp[0x19] >> 10) & 0x1F) != kLockDelay[row] || (drp[0x19] & 0x3FF) != 1)
        return invalid(s, "feedback delay or unlock count does not match M");
    if (((drp[0x1A] >> 10) & 0x1F) != kLockDelay[row] || (drp[0x1A] & 0x3FF) != 1001)
        return invalid(s, "reference delay or saturation does not match M");
    const uint16_t filter = filterOf(drp[0x4E], drp[0x4F]);
    // Either bandwidth is accepted, but the filter must come from the row of this M.
    if (filter != kFilterLow[row] && filter != kFilterHigh[row]) return invalid(s, "loop filter does not match M");
    for (uint32_t o = 0; o < kOutputs; ++o) {
        const uint16_t reg2 = drp[kOutputReg2[o]];
        // A disabled output keeps divider and frequency 0, and its counter times are not checked.
        if (reg2 & kNoCount) continue;  // output off
        const uint32_t d = counter(drp[kOutputReg1[o]], (reg2 & kEdge) != 0);
        if (d < 1 || d > 128) return invalid(s, "output divider out of range or inconsistent");
        // Only output 0 has a fractional divider.
        const bool frac = o == 0 && (reg2 & kFracEnable);
        // At the 1200 MHz VCO, a divider of 5 with fraction 4 is 5.5 and gives about 218.2 MHz.
        s.divider[o] = d + (frac ? ((reg2 >> 12) & 7) / 8.0 : 0.0);
        s.output_mhz[o] = s.vco_mhz / s.divider[o];
    }
    s.valid = true;
    return s;
}

// Gives 0 until the lock shows, even though setting_ already holds the decoded frequency.
double ClockSynth::outputMHz(uint32_t output) const {
    if (!locked_ || output >= kOutputs) return 0.0;
    return setting_.output_mhz[output];
}

uint32_t ClockSynth::read(uint32_t reg) {
    if (reg != kControlRegister) return 0;  // register 38 is write-only
    // With lock_left_ at 1, the first read after the release still shows unlocked and uses up the
    // count; the second sets the lock and shows it.
    if (lock_pending_) {
        if (lock_left_ == 0) {
            lock_pending_ = false;
            locked_ = true;
        } else {
            --lock_left_;
        }
    }
    uint32_t value = 0;
    peek(reg, &value);
    // Counted down after the value is taken, so with busy_reads_ at 1 exactly one read shows busy.
    if (busy_left_ > 0 && !stuck_busy_) --busy_left_;
    return value;
}

// Moves neither countdown, so a peek does not bring the lock or the end of busy any closer.
bool ClockSynth::peek(uint32_t reg, uint32_t *value) {
    if (reg == kDataRegister) {
        *value = data_;
    } else {
        *value = (locked_ ? kLocked : 0u) | (busy_left_ > 0 ? kBusy : 0u);
    }
    return true;
}

void ClockSynth::write(uint32_t reg, uint32_t value) {
    if (reg == kDataRegister) {
        data_ = value;
        return;
    }
    // Covers 0 and 1 as well as words, so a driver must read the control register until busy
    // clears before it releases the reset. Register 38 is still accepted meanwhile.
    if (busy_left_ > 0) {
        board_.refuse("clock configuration access while the previous one runs");
        return;
    }
    // drp_ is kept, so a reconfiguration only has to write the words that change. A lock still
    // pending is cancelled.
    if (value == 1) {
        // Held in reset: the outputs stop until the next lock.
        reconfiguring_ = true;
        locked_ = false;
        lock_pending_ = false;
        return;
    }
    if (value == 0) {
        // A release without a reset before it is ignored: no refusal, no count and no new decode.
        if (!reconfiguring_) return;
        reconfiguring_ = false;
        ++reconfigurations_;
        setting_ = decode(drp_);
        // An invalid setting still replaces setting_ and counts as a reconfiguration, but the lock
        // never becomes pending.
        if (setting_.valid && !never_lock_) {
            lock_pending_ = true;
            lock_left_ = lock_reads_;
        }
        return;
    }
    // A word for address 0x16 is 0x16 * 4 + 3 = 91. The highest is 511, for address 127, so
    // anything from bit 9 up is malformed and the address always fits drp_.
    if ((value & 3) != 3 || (value >> 9) != 0 || !reconfiguring_) {
        board_.refuse("clock control word malformed or not in reconfiguration");
        return;
    }
    const uint32_t address = (value >> 2) & 0x7F;
    const uint16_t mask = static_cast<uint16_t>(data_ >> 16), bits = static_cast<uint16_t>(data_ & 0xFFFF);
    // With 0x10000083 in register 38, bit 12 keeps its old value and the other bits become those
    // of 0x0083.
    drp_[address] = static_cast<uint16_t>((drp_[address] & mask) | (bits & ~mask));
    busy_left_ = busy_reads_;
}

}  // namespace zyemu
