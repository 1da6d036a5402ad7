// The 12-bit unpacker (the kernel this CPU takes, on an input in the caches, on one just written and on
// the emulated camera's frames as a stream delivers them, and each kernel it can run) against memcpy
// of the same output size, at 2048 x 2048 (in the caches of a large L3) and
// a full 5120 x 3840 frame; the unpacker's output rate in GB/s and its bandwidth as a share of memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Capture.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"
#include "zyclient/Unpack.h"
#include "zyemu.h"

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

// Frames of the emulated camera as a client gets them, unpacked into one reused buffer: the board
// writes each frame (step mode, between the timed unpacks) into the stream's buffers.
void unpack12Streamed(benchmark::State &state) {
    zyemu_reset();
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = -1;
    if (zyemu_add_camera(&cfg, &id) != 0) {
        state.SkipWithError("no emulated camera");
        return;
    }
    try {
        zy::Device dev(0);
        dev.setInt("width", 5120);
        dev.setInt("height", 3840);
        dev.setInt("exposure", 2000);
        zyemu_frame_info info{};
        zyemu_get_frame_info(id, &info);
        zyemu_set_step_mode(1);
        std::vector<uint16_t> out(size_t{5120} * 3840);
        {
            zy::Stream s(dev, {4, 0});
            s.start();
            for (auto _ : state) {
                state.PauseTiming();
                zyemu_advance_us(info.frame_period_us);
                zy::Frame f = s.next(5000);
                f.setWindow(5120, 3840);
                state.ResumeTiming();
                f.unpack(out.data(), out.size());
                benchmark::DoNotOptimize(out.data());
                benchmark::ClobberMemory();
                state.PauseTiming();
                f.release();
                state.ResumeTiming();
            }
        }
        zyemu_set_step_mode(0);
    } catch (const zy::Error &e) {
        zyemu_set_step_mode(0);
        state.SkipWithError(e.what());
        return;
    }
    bytes(state, size_t{5120} * 3840);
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
    benchmark::RegisterBenchmark("unpack12_streamed/5120x3840", unpack12Streamed)
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(40);
    benchmark::Initialize(&argc, argv);
    TimeCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    for (const Size &s : kSizes) {
        const std::string size = s.name;
        auto cp = capture.times.find("memcpy/" + size);
        if (cp == capture.times.end()) continue;
        std::vector<std::string> names = {"unpack12", "unpack12_fresh", "unpack12_streamed"};
        for (K k : kKernels) names.push_back("unpack12_" + std::string(zy::kernelName(k)));
        for (const std::string &name : names) {
            // A name with its run's suffix ("/iterations:40") too.
            auto un = capture.times.lower_bound(name + "/" + size);
            if (un == capture.times.end() || un->first.rfind(name + "/" + size, 0) != 0 || un->second <= 0.0) continue;
            std::cout << "ratio " << name << " " << size << ": " << s.pixels * 2 / (un->second * 1e3)
                      << " GB/s of output, " << cp->second / un->second << " times the bandwidth of memcpy ("
                      << un->second << " us against " << cp->second << " us)" << std::endl;
        }
    }
    benchmark::Shutdown();
    return 0;
}
