// The clock synthesiser's section of the control panel.
#include "board/ClockSynth.h"
#include "panel/Panel.h"

extern "C" {

int zyemu_get_clock(int id, zyemu_clock *out) {
    if (!out) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::ClockSynth>(id, [&](const zyemu::ClockSynth &c) {
        const zyemu::ClockSynth *clock = &c;
        const auto &s = clock->setting();
        *out = zyemu_clock{};
        out->locked = clock->locked() ? 1u : 0u;
        out->valid = s.valid ? 1u : 0u;
        out->reconfigurations = clock->reconfigurations();
        out->D = s.D;
        out->M = s.M;
        out->vco_mhz = s.vco_mhz;
        // Both arrays in zyemu_clock must hold at least kOutputs elements.
        for (uint32_t o = 0; o < zyemu::ClockSynth::kOutputs; ++o) {
            out->divider[o] = s.divider[o];
            out->output_mhz[o] = clock->outputMHz(o);
        }
    });
}

// The mask is the complete new state, not a change to it: 0 clears both faults, and passing only
// the stuck-busy bit also ends a never-lock fault. An unknown bit refuses the call before either
// setting is touched.
int zyemu_set_clock_fault(int id, uint32_t fault) {
    if (fault & ~(ZYEMU_CLOCK_STUCK_BUSY | ZYEMU_CLOCK_NEVER_LOCK)) return ZYEMU_ERR_ARGUMENT;
    return zyemu::withBlock<zyemu::ClockSynth>(id, [&](zyemu::ClockSynth &clock) {
        clock.setStuckBusy((fault & ZYEMU_CLOCK_STUCK_BUSY) != 0);
        clock.setNeverLock((fault & ZYEMU_CLOCK_NEVER_LOCK) != 0);
    });
}

}  // extern "C"
