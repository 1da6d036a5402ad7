// The emulated sensor's frame after a window change against the same frame at
// a window set again unchanged, 640 x 480: the offset moved along the rows or
// the columns between two places, each frame. The parameter set goes through
// the library in both, so the ratio is what the change itself costs.
#include <benchmark/benchmark.h>

#include <iostream>
#include <vector>

#include "Capture.h"
#include "StreamLoop.h"
#include "zyApi.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

void render(benchmark::State &state, const char *offset, int32_t other) {
    zyemu_reset();
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = 0;
    zyemu_add_camera(&cfg, &id);
    HANDLE h = bench::openFirstCamera("bench_window_change");
    if (h == nullptr) {
        state.SkipWithError("no camera");
        return;
    }
    if (!bench::setWindow("bench_window_change", h, kWidth, kHeight)) {
        state.SkipWithError("window refused");
        zyCloseDevice(h);
        return;
    }
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 3 / 2);
    uint32_t i = 0;
    for (auto _ : state) {
        zySetParamInt(h, offset, (i & 1) ? other : 0);
        zyemu_render_frame(id, i, frame.data(), static_cast<uint32_t>(frame.size()));
        benchmark::DoNotOptimize(frame.data());
        ++i;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    zyCloseDevice(h);
}

void unchanged(benchmark::State &state) { render(state, "offsetY", 0); }
void rows_moved(benchmark::State &state) { render(state, "offsetY", 16); }
void columns_moved(benchmark::State &state) { render(state, "offsetX", 640); }

BENCHMARK(unchanged)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(rows_moved)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(columns_moved)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TimeCapture capture(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&capture);
    for (const char *moved : {"rows_moved", "columns_moved"})
        std::cout << "ratio frame after a window change (" << moved << ") / at an unchanged window = "
                  << capture.ratio(std::string(moved) + "/real_time", "unchanged/real_time") << std::endl;
    benchmark::Shutdown();
    return 0;
}
