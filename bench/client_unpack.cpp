// The 12-bit unpacker against memcpy of the same output size (a 2048 x 2048 frame),
// and the unpacker's output rate in GB/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Capture.h"
#include "zyclient/Unpack.h"

namespace {

constexpr size_t kPixels = 2048 * 2048;

// Buffers shared by both benchmarks. The byte pattern wraps modulo 256: index 2 gives 269, stored
// as 13.
struct Data {
    std::vector<uint8_t> packed = std::vector<uint8_t>(zy::packedBytes(kPixels, 12));
    std::vector<uint16_t> out = std::vector<uint16_t>(kPixels);
    std::vector<uint16_t> copy_src = std::vector<uint16_t>(kPixels);
    Data() {
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i * 131 + 7);
        for (size_t i = 0; i < kPixels; ++i) copy_src[i] = static_cast<uint16_t>(i);
    }
};

// Built on the first call, which comes before the timed loop, so allocation and filling stay out
// of the figures.
Data &data() {
    static Data d;
    return d;
}

void unpack12(benchmark::State &state) {
    Data &d = data();
    for (auto _ : state) {
        zy::unpack12(d.packed.data(), d.out.data(), kPixels);
        // Lets the pointer escape, then makes the writes count as observed, so the compiler can't
        // drop the work as unused.
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    // Counts output bytes, 2 per pixel or 8388608 an iteration, not the packed input, so the rate
    // compares directly with memcpy's.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 2));
}

void copy16(benchmark::State &state) {
    Data &d = data();
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.copy_src.data(), kPixels * 2);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 2));
}

BENCHMARK(unpack12)->Name("unpack12")->Unit(benchmark::kMicrosecond);
BENCHMARK(copy16)->Name("memcpy")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    // The keys must match the registered names; if a filter leaves one out, nothing is printed.
    // Times are in microseconds, so bytes / (us * 1e3) is GB/s: 8388608 bytes in 1000 us give
    // about 8.39.
    auto un = capture.times.find("unpack12"), cp = capture.times.find("memcpy");
    if (un != capture.times.end() && cp != capture.times.end() && un->second > 0.0)
        std::cout << "unpack12: " << kPixels * 2 / (un->second * 1e3) << " GB/s of output, " << un->second / cp->second
                  << " times the time of memcpy (" << un->second << " us against " << cp->second << " us)" << std::endl;
    benchmark::Shutdown();
    return 0;
}
