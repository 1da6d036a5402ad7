// The C streaming loop of the README on an emulated camera: frames per second and frames lost
// over a run, beside the camera's nominal rate. bench/python_stream.py runs it as the baseline
// of the Python package's streaming.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "StreamLoop.h"
#include "zyApi.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kBuffers = 8;
constexpr const char *kWho = "bench_stream_loop";

// Runs one pass per Args row and takes its own timing: UseManualTime makes SetIterationTime the
// reported figure, so opening the camera and setting the window stay out of it.
void StreamLoop(benchmark::State &state) {
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    const auto frames = static_cast<uint32_t>(state.range(2));
    zyemu_reset();
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = 0;
    zyemu_add_camera(&cfg, &id);
    HANDLE h = bench::openFirstCamera(kWho);
    if (!h) {
        state.SkipWithError("no camera");
        return;
    }
    bench::setWindow(kWho, h, width, height);
    zySetParamInt(h, "exposure", 2000);
    zyemu_frame_info info{};
    zyemu_get_frame_info(id, &info);
    uint32_t received = 0, lost_first = 0, lost_last = 0;
    double seconds = 0;
    {
        // The enclosing braces end the loop's life before zyCloseDevice, so its destructor runs
        // while the handle is still open.
        bench::StreamLoop loop(kWho, h, kBuffers, bench::bufferBytes(info.payload_bytes));
        for (auto _ : state) {
            loop.start();
            std::chrono::steady_clock::time_point first;
            received = 0;
            // The callback counts a frame before it compares, so without this test a request for 0
            // frames would still wait for one.
            if (frames > 0)
                loop.run(2000, [&](const bench::Frame &f) {
                    uint32_t lost = 0;
                    zyGetImageMetaData(f.memory, ZY_META_FRAMES_LOST, &lost);
                    // Clock and loss counter both start at the first frame, which keeps the
                    // start-up delay and earlier losses out of the figures.
                    if (received == 0) {
                        first = std::chrono::steady_clock::now();
                        lost_first = lost;
                    }
                    lost_last = lost;
                    return ++received < frames;
                });
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
            loop.stop();
            state.SetIterationTime(seconds);
        }
    }
    zyCloseDevice(h);
    // A rate needs at least one interval between frames, so a single frame gives none.
    if (received < 2) {
        state.SkipWithError("fewer than two frames");
        return;
    }
    // 200 frames timed from the arrival of the first span 199 intervals, hence the minus one.
    state.counters["fps"] = (received - 1) / seconds;
    state.counters["nominal_fps"] = 1e6 / static_cast<double>(info.frame_period_us);
    state.counters["lost"] = lost_last - lost_first;
    state.counters["frames"] = received;
}

BENCHMARK(StreamLoop)
    ->Args({640, 480, 200})
    ->Args({2048, 2048, 60})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
