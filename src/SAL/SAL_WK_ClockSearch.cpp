// The divider search of the clock synthesiser.
//
// The result is that of trying every divider of every output for every VCO
// candidate, keeping the first best in loop order, in the same single-precision
// arithmetic. It gets there with a few divisions per output: an output's
// candidate frequencies fall as its divider grows, so the error against the
// request is valley-shaped and the first best lies at the valley floor, found
// next to the divider that meets the request.
#include <cmath>

#include "SAL/SAL_WK_Clock.h"

namespace {

constexpr uint32_t kFractionSteps = 8;  // 0, 125, ..., 875 thousandths
constexpr uint32_t kFractionStep = 125;

struct Pick {
    float achieved;
    uint32_t divider;
    uint32_t fraction;
};

class OutputCandidates {
public:
    OutputCandidates(float vco, const ClockSynthOutput &out)
        : vco_(vco),
          requested_(out.requested),
          fractional_(out.fractional_allowed != 0),
          // Without fractions the inner fraction steps repeat the same frequency,
          // which never replaces the first one: one candidate per divider.
          count_(fractional_ ? CLOCK_O_MAX * kFractionSteps : CLOCK_O_MAX) {}

    Pick best() const {
        const uint32_t k = firstAtOrBelowRequest();
        uint32_t winner = k;
        if (k > 0) {
            // Below k the error falls towards k - 1; take the first of an equal run.
            const float low_error = error(k - 1);
            uint32_t j = k - 1;
            while (j > 0 && error(j - 1) == low_error) --j;
            if (k == count_ || low_error <= error(k)) winner = j;
        }
        Pick pick{0.0f, 0, 0};
        if (winner < count_ && error(winner) < std::fabs(requested_ - 0.0f)) {
            pick.achieved = frequency(winner);
            pick.divider = divider(winner);
            pick.fraction = fraction(winner);
        }
        return pick;
    }

private:
    // d(i) = requested - f(i) never decreases with i: the first i with d(i) >= 0.
    bool atOrBelow(uint32_t i) const { return requested_ - frequency(i) >= 0.0f; }
    uint32_t firstAtOrBelowRequest() const {
        const double q = static_cast<double>(vco_) / requested_;  // divisor meeting the request
        if (q >= 1.0 && q <= CLOCK_O_MAX) {
            // Start next to the crossing and step to it.
            uint32_t i = static_cast<uint32_t>(fractional_ ? (q - 1.0) * kFractionSteps : q - 1.0);
            if (i > count_) i = count_;
            while (i > 0 && atOrBelow(i - 1)) --i;
            while (i < count_ && !atOrBelow(i)) ++i;
            return i;
        }
        uint32_t lo = 0, hi = count_;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (atOrBelow(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    uint32_t divider(uint32_t i) const { return fractional_ ? i / kFractionSteps + 1 : i + 1; }
    uint32_t fraction(uint32_t i) const { return fractional_ ? (i % kFractionSteps) * kFractionStep : 0; }
    float frequency(uint32_t i) const {
        if (fractional_)
            return static_cast<float>(static_cast<double>(vco_) /
                                      (static_cast<double>(fraction(i)) / 1000.0 + divider(i)));
        return vco_ / static_cast<float>(divider(i));
    }
    float error(uint32_t i) const { return std::fabs(requested_ - frequency(i)); }

    float vco_;
    float requested_;
    bool fractional_;
    uint32_t count_;
};

float vcoFor(const ClockSynthSetup &s, uint32_t D, uint32_t M, uint32_t mf) {
    if (s.fractional_feedback_allowed)
        return static_cast<float>((static_cast<double>(mf) / 1000.0 + M) * static_cast<double>(s.input) / D);
    return static_cast<float>(M) * s.input / static_cast<float>(D);
}

}  // namespace

void SAL_WK_FindClockDividers(ClockSynthSetup *setup) {
    if (setup == nullptr) return;
    ClockSynthSetup &s = *setup;
    s.vco = 0.0f;
    s.D = s.M = s.M_fraction = 0;
    for (auto &out : s.outputs) {
        out.achieved = 0.0f;
        out.divider = 0;
        out.fraction = 0;
    }
    float best = CLOCK_INITIAL_COST;
    Pick picks[CLOCK_SYNTH_OUTPUTS];
    // Without fractional feedback every fraction step repeats the VCO and its
    // cost, which never beats the first: only step 0 can be recorded.
    const uint32_t mf_steps = s.fractional_feedback_allowed ? kFractionSteps : 1;
    // The VCO falls with D and rises with M (for a positive input): once no M
    // of a D reaches the range no larger D does, and once a VCO passes the
    // top no larger M of that D comes back. Skipping those never changes the result.
    for (uint32_t D = CLOCK_D_MIN; D <= CLOCK_D_MAX; ++D) {
        if (vcoFor(s, D, CLOCK_M_MAX, (mf_steps - 1) * kFractionStep) <= CLOCK_VCO_MIN) break;
        bool above = false;
        for (uint32_t M = CLOCK_M_MIN; M <= CLOCK_M_MAX && !above; ++M) {
            for (uint32_t step = 0; step < mf_steps; ++step) {
                const uint32_t mf = step * kFractionStep;
                const float vco = vcoFor(s, D, M, mf);
                if (vco >= CLOCK_VCO_MAX) {
                    above = true;
                    break;
                }
                if (!(vco > CLOCK_VCO_MIN && vco < CLOCK_VCO_MAX)) continue;
                float cost = 0.0f;
                for (uint32_t o = 0; o < CLOCK_SYNTH_OUTPUTS; ++o) {
                    const ClockSynthOutput &out = s.outputs[o];
                    if (out.disabled) continue;
                    picks[o] = OutputCandidates(vco, out).best();
                    const float e = out.requested - picks[o].achieved;
                    cost += e * out.weight * e;
                }
                if (!(cost < best)) continue;
                best = cost;
                s.vco = vco;
                s.D = D;
                s.M = M;
                s.M_fraction = mf;
                for (uint32_t o = 0; o < CLOCK_SYNTH_OUTPUTS; ++o) {
                    ClockSynthOutput &out = s.outputs[o];
                    if (out.disabled) {
                        out.achieved = 0.0f;
                        out.divider = 2;
                        out.fraction = 0;
                    } else {
                        out.achieved = picks[o].achieved;
                        out.divider = picks[o].divider;
                        out.fraction = picks[o].fraction;
                    }
                }
            }
        }
    }
}

void SAL_WK_ClockSetupDefaults(ClockSynthSetup *setup, float cmv_lvds_clk, float idelaye2_refclk,
                               float cmv_master_clock) {
    if (setup == nullptr) return;
    *setup = ClockSynthSetup{};
    setup->input = CLOCK_REFERENCE_MHZ;
    setup->bandwidth = 1;
    setup->fractional_feedback_allowed = 0;
    const float requested[3] = {cmv_lvds_clk, idelaye2_refclk, cmv_master_clock};
    const float weight[3] = {1.0f, 0.01f, 0.01f};
    for (uint32_t o = 0; o < CLOCK_SYNTH_OUTPUTS; ++o) {
        ClockSynthOutput &out = setup->outputs[o];
        if (o < 3) {
            out.requested = requested[o];
            out.weight = weight[o];
        } else {
            out.disabled = 1;
        }
    }
}
