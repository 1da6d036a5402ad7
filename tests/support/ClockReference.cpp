/*
 * Finds clock synthesizer settings by trying every combination in range, slowly but without
 * shortcuts. For each feedback multiplier M and input divider D whose VCO frequency is allowed, it
 * picks the nearest divider for each enabled output and adds up the weighted squared errors. The
 * cheapest combination is written back into the same setup that supplied the request.
 */
#include "ClockReference.h"

#include <cmath>

void ClockReferenceSearch(ClockSynthSetup *setup, bool inclusive_vco_bounds) {
    ClockSynthSetup &s = *setup;
    // Results are cleared first, so D stays 0 when no candidate is accepted.
    s.vco = 0.0f;
    s.D = 0;
    s.M = 0;
    s.M_fraction = 0;
    for (auto &out : s.outputs) {
        out.achieved = 0.0f;
        out.divider = 0;
        out.fraction = 0;
    }
    // Also a ceiling: a combination costing 10000 or more is never accepted.
    float best = 10000.0f;
    for (uint32_t D = 2; D <= 106; ++D) {
        for (uint32_t M = 2; M <= 64; ++M) {
            // Fractions are thousandths in steps of an eighth. With M = 20, mf = 500, D = 2 and an
            // input of 100, the VCO is 20.5 * 100 / 2 = 1025.
            for (uint32_t mf = 0; mf <= 875; mf += 125) {
                float vco;
                if (s.fractional_feedback_allowed)
                    vco = static_cast<float>((static_cast<double>(mf) / 1000.0 + M) * static_cast<double>(s.input) / D);
                else
                    vco = static_cast<float>(M) * s.input / static_cast<float>(D);
                const bool inside =
                    inclusive_vco_bounds ? (vco >= 600.0f && vco <= 1400.0f) : (vco > 600.0f && vco < 1400.0f);
                if (!inside) continue;
                float achieved[7] = {};
                uint32_t divider[7] = {};
                uint32_t fraction[7] = {};
                float cost = 0.0f;
                for (int o = 0; o < 7; ++o) {
                    const ClockSynthOutput &out = s.outputs[o];
                    if (out.disabled) continue;
                    for (uint32_t O = 1; O <= 128; ++O) {
                        for (uint32_t of = 0; of <= 875; of += 125) {
                            float f;
                            if (out.fractional_allowed)
                                f = static_cast<float>(static_cast<double>(vco) /
                                                       (static_cast<double>(of) / 1000.0 + O));
                            else
                                f = vco / static_cast<float>(O);
                            // Strictly nearer, so ties keep the smallest divider and fraction 0
                            // where fractions are not allowed. For 300 from a VCO of 1000, whole
                            // dividers give 3 (333.3) and fractional ones 3.375 (296.3).
                            if (std::fabs(out.requested - achieved[o]) > std::fabs(out.requested - f)) {
                                achieved[o] = f;
                                divider[o] = O;
                                fraction[o] = of;
                            }
                        }
                    }
                    const float e = out.requested - achieved[o];
                    cost += e * out.weight * e;
                }
                // On equal cost the first combination found stays, which makes the loop order part
                // of the result.
                if (cost < best) {
                    best = cost;
                    s.vco = vco;
                    s.D = D;
                    s.M = M;
                    s.M_fraction = mf;
                    for (int o = 0; o < 7; ++o) {
                        ClockSynthOutput &out = s.outputs[o];
                        out.achieved = out.disabled ? 0.0f : achieved[o];
                        out.divider = out.disabled ? 2 : divider[o];
                        out.fraction = out.disabled ? 0 : fraction[o];
                    }
                }
            }
        }
    }
}
