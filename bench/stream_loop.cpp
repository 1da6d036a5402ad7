// The C streaming loop of the README on an emulated camera: frames per second and frames lost
// over a run, beside the camera's nominal rate. bench/python_stream.py runs it as the baseline
// of the Python package's streaming.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Portable.h"
#include "zyApi.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kBuffers = 8;

struct EventData {
    void *buffer;
    void *priv;
};

void StreamLoop(benchmark::State &state) {
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const auto frames = static_cast<uint32_t>(state.range(2));
    zyemu_reset();
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = 0;
    zyemu_add_camera(&cfg, &id);
    uint32_t n = 0;
    HANDLE h = nullptr;
    if (zyGetNumberDevices(&n) != ZY_STATUS_OK || zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h) != ZY_STATUS_OK) {
        state.SkipWithError("no camera");
        return;
    }
    zySetParamInt(h, "width", width);
    zySetParamInt(h, "height", height);
    zySetParamInt(h, "exposure", 2000);
    zyemu_frame_info info{};
    zyemu_get_frame_info(id, &info);
    const size_t bytes = (ZY_IMAGE_HEADER_SIZE + info.payload_bytes + 4095) / 4096 * 4096;
    void *event = nullptr;
    zyRegisterEvent(h, ZY_EVENT_NEW_BUFFER, &event);
    std::vector<void *> memory(kBuffers), handles(kBuffers);
    for (uint32_t i = 0; i < kBuffers; ++i) {
        memory[i] = port::alignedAlloc(4096, bytes);
        zyAnnounceBuffer(h, memory[i], static_cast<int32_t>(bytes), memory[i], &handles[i]);
        zyQueueBuffer(h, handles[i]);
    }
    uint32_t received = 0, lost_first = 0, lost_last = 0;
    double seconds = 0;
    for (auto _ : state) {
        zyStartAcquisition(h);
        std::chrono::steady_clock::time_point first;
        for (received = 0; received < frames; ++received) {
            EventData e{};
            uint32_t size = sizeof e;
            if (zyEventGetData(h, event, &e, &size, 2000) != ZY_STATUS_OK) break;
            uint32_t lost = 0;
            zyGetImageMetaData(e.priv, ZY_META_FRAMES_LOST, &lost);
            if (received == 0) {
                first = std::chrono::steady_clock::now();
                lost_first = lost;
            }
            lost_last = lost;
            zyQueueBuffer(h, e.buffer);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
        zyStopAcquisition(h);
        state.SetIterationTime(seconds);
    }
    zyFlushQueue(h, 0);
    for (uint32_t i = 0; i < kBuffers; ++i) {
        void *buffer = nullptr, *priv = nullptr;
        zyRevokeBuffer(h, handles[i], &buffer, &priv);
        port::alignedFree(memory[i]);
    }
    zyUnRegisterEvent(h, ZY_EVENT_NEW_BUFFER);
    zyCloseDevice(h);
    if (received < 2) {
        state.SkipWithError("fewer than two frames");
        return;
    }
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
