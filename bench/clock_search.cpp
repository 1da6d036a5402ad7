// The divider search against the full search it replaces: same requests, same
// run; prints how many times faster the search is.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

#include "Capture.h"
#include "SAL/SAL_WK_Clock.h"
// The full search lives with the tests that compare against it.
#include "ClockReference.h"

namespace {

const float kRequests[] = {120.0f, 240.0f, 333.5f, 480.0f};

template <void (*Search)(ClockSynthSetup *)>
void run(benchmark::State &state) {
    for (auto _ : state) {
        for (float lvds : kRequests) {
            ClockSynthSetup s;
            SAL_WK_ClockSetupDefaults(&s, lvds, 200.0f, 30.0f);
            Search(&s);
            benchmark::DoNotOptimize(s);
        }
    }
}

void fullSearch(ClockSynthSetup *s) { ClockReferenceSearch(s); }

BENCHMARK_TEMPLATE(run, fullSearch)->Name("full_search")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(run, SAL_WK_FindClockDividers)->Name("search")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    auto full = capture.times.find("full_search"), fast = capture.times.find("search");
    if (full != capture.times.end() && fast != capture.times.end() && fast->second > 0.0)
        std::cout << "clock search: " << full->second / fast->second << " times faster than the full search ("
                  << fast->second << " us against " << full->second << " us)" << std::endl;
    benchmark::Shutdown();
    return 0;
}
