// The 12-bit unpacker (the kernel this CPU takes, on an input in the caches and on one just written,
// and each kernel it can run) against memcpy of the same output size, at 2048 x 2048 (in the caches of a large L3) and
// a full 5120 x 3840 frame; the unpacker's output rate in GB/s and its bandwidth as a share of memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Capture.h"
#include "zyclient/Unpack.h"

namespace {

struct Size {
    const char *name;
    size_t pixels;
};
constexpr Size kSizes[] = {{"2048x2048", 2048u * 2048u}, {"5120x3840", 5120u * 3840u}};
using K = zy::Unpack12Kernel;
constexpr K kKernels[] = {K::Scalar, K::Sse2, K::Ssse3, K::Avx2};

struct Data {
    explicit Data(size_t pixels) : packed(zy::packedBytes(pixels, 12)), out(pixels), copy_src(pixels) {
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i * 131 + 7);
        for (size_t i = 0; i < pixels; ++i) copy_src[i] = static_cast<uint16_t>(i);
    }
    std::vector<uint8_t> packed;
    std::vector<uint16_t> out, copy_src;
};

Data &data(size_t pixels) {
    static std::map<size_t, std::unique_ptr<Data>> all;
    auto &d = all[pixels];
    if (!d) d = std::make_unique<Data>(pixels);
    return *d;
}

void bytes(benchmark::State &state, size_t pixels) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * 2));
}

void unpack12(benchmark::State &state, size_t pixels) {
    Data &d = data(pixels);
    for (auto _ : state) {
        zy::unpack12(d.packed.data(), d.out.data(), pixels);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    bytes(state, pixels);
}

// The input written just before, as a frame the camera has just delivered: its lines are dirty in
// the writer's caches or on their way to memory, which a read pays for.
void unpack12Fresh(benchmark::State &state, size_t pixels) {
    Data &d = data(pixels);
    uint8_t fill = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(d.packed.data(), ++fill, d.packed.size());
        state.ResumeTiming();
        zy::unpack12(d.packed.data(), d.out.data(), pixels);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    bytes(state, pixels);
}

void kernel(benchmark::State &state, size_t pixels, K k) {
    Data &d = data(pixels);
    if (!zy::unpack12With(k, d.packed.data(), d.out.data(), pixels)) {
        state.SkipWithError("not on this CPU");
        return;
    }
    for (auto _ : state) {
        zy::unpack12With(k, d.packed.data(), d.out.data(), pixels);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    bytes(state, pixels);
}

void copy16(benchmark::State &state, size_t pixels) {
    Data &d = data(pixels);
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.copy_src.data(), pixels * 2);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    bytes(state, pixels);
}

}  // namespace

int main(int argc, char **argv) {
    for (const Size &s : kSizes) {
        const size_t n = s.pixels;
        const std::string size = s.name;
        benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), copy16, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("unpack12/" + size).c_str(), unpack12, n)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("unpack12_fresh/" + size).c_str(), unpack12Fresh, n)
            ->Unit(benchmark::kMicrosecond);
        for (K k : kKernels)
            benchmark::RegisterBenchmark(("unpack12_" + std::string(zy::kernelName(k)) + "/" + size).c_str(), kernel, n,
                                         k)
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    TimeCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    for (const Size &s : kSizes) {
        const std::string size = s.name;
        auto cp = capture.times.find("memcpy/" + size);
        if (cp == capture.times.end()) continue;
        std::vector<std::string> names = {"unpack12", "unpack12_fresh"};
        for (K k : kKernels) names.push_back("unpack12_" + std::string(zy::kernelName(k)));
        for (const std::string &name : names) {
            auto un = capture.times.find(name + "/" + size);
            if (un == capture.times.end() || un->second <= 0.0) continue;
            std::cout << "ratio " << name << " " << size << ": " << s.pixels * 2 / (un->second * 1e3)
                      << " GB/s of output, " << cp->second / un->second << " times the bandwidth of memcpy ("
                      << un->second << " us against " << cp->second << " us)" << std::endl;
        }
    }
    benchmark::Shutdown();
    return 0;
}
