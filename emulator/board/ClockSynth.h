// The board's clock synthesiser: a 250 MHz reference multiplied by M / D into a
// VCO and divided down to seven outputs (0: LVDS clock, 1: input-delay
// reference, 2: sensor master clock). Reached through its reconfiguration port:
//   register 38 (write): mask in bits 16..31 (the bits a word keeps), data in 0..15;
//   register 39 (write): 1 holds the synthesiser in reset for reconfiguration;
//     address * 4 + 3 writes register 38's word to that synthesiser register;
//     0 releases the reset, and the synthesiser locks if the setting is valid;
//   register 39 (read): bit 0 locked, bit 1 busy with a word.
// Anything else written to register 39, and a word written outside a
// reconfiguration or while busy, is a protocol error and changes nothing.
#pragma once

#include <cstdint>

#include "board/Block.h"

namespace zyemu {

class ClockSynth : public Block {
public:
    static constexpr uint32_t kDataRegister = 38;
    static constexpr uint32_t kControlRegister = 39;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kBusy = 2;
    static constexpr uint32_t kOutputs = 7;
    static constexpr uint32_t kAddresses = 128;
    static constexpr double kReferenceMHz = 250.0;
    static constexpr int kOrder = order::kClockSynth;

    // A decoded synthesiser setting. Frequencies are 0 for a disabled output.
    struct Setting {
        bool valid = false;
        const char *fault = "";  // why it is not valid
        uint32_t D = 0;
        double M = 0.0;  // with its fraction
        double vco_mhz = 0.0;
        double divider[kOutputs] = {};
        double output_mhz[kOutputs] = {};
    };

    explicit ClockSynth(class Board &board);
    const char *name() const override { return "ClockSynth"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;

    bool locked() const { return locked_; }
    // The LVDS clock the board runs at, in MHz; 0 while not locked.
    double lvdsMHz() const { return outputMHz(0); }
    double outputMHz(uint32_t output) const;
    // The setting the synthesiser runs (or, unlocked, last tried to run).
    const Setting &setting() const { return setting_; }
    uint16_t word(uint32_t address) const { return address < kAddresses ? drp_[address] : 0; }
    uint32_t reconfigurations() const { return reconfigurations_; }

    static Setting decode(const uint16_t drp[kAddresses]);

    // Reads that show busy after each word (at least 1), and that pass before a lock shows.
    void setBusyReads(uint32_t reads) { busy_reads_ = reads == 0 ? 1 : reads; }
    void setLockReads(uint32_t reads) { lock_reads_ = reads; }
    // Faults: the port never finishes a word; the synthesiser never locks.
    void setStuckBusy(bool on) { stuck_busy_ = on; }
    void setNeverLock(bool on) { never_lock_ = on; }

private:
    class Board &board_;
    uint16_t drp_[kAddresses] = {};
    uint32_t data_ = 0;
    bool reconfiguring_ = false;
    bool locked_ = false;
    uint32_t busy_left_ = 0;
    uint32_t lock_left_ = 0;
    bool lock_pending_ = false;
    Setting setting_;
    uint32_t reconfigurations_ = 0;
    uint32_t busy_reads_ = 1;
    uint32_t lock_reads_ = 1;
    bool stuck_busy_ = false;
    bool never_lock_ = false;
};

}  // namespace zyemu
