// The divider search done the long way: every D, M and M fraction, every
// divider and fraction of every output. The reference for the real search.
#pragma once

#include "SAL/SAL_WK_Clock.h"

// inclusive_vco_bounds lets VCOs of exactly 600 and 1400 MHz through, to show
// what a search with the wrong bounds would pick.
void ClockReferenceSearch(ClockSynthSetup *setup, bool inclusive_vco_bounds = false);
