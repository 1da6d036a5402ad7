// Streaming through the public API at a few frame sizes: frames and bytes per
// second, CPU per frame and lost frames, against memcpy of the same bytes on
// one core into 8 buffers in turn; and the emulated sensor's fill of a frame
// against the same memcpy. With --cameras N, N cameras at one size at once,
// one thread each, against memcpy on N threads.
// Usage: bench_stream [seconds per size] [WxH ...] | [seconds] --cameras N [WxH]
// With ZYEMU_CAMERAS="timing=unlimited" the camera has no sensor timing and the
// figures are the library's own path.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "StreamLoop.h"
#include "zyApi.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kBuffers = 8;
constexpr uint32_t kTimeoutMs = 5000;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Size {
    uint32_t width, height;
    size_t payload() const { return size_t{width} * height * 3 / 2; }
};

struct Result {
    double fps = 0, bytes_per_s = 0, cpu_us_per_frame = 0, nominal_fps = 0, stamped_fps = 0;
    uint32_t lost = 0, frames = 0;
    bool ok = false;
};

// memcpy of `bytes` from one block into kBuffers others in turn (the stream's
// own working set), as often as fits in `secs`; bytes per second.
double memcpyRate(size_t bytes, double secs) {
    std::vector<uint8_t> a(bytes, 1);
    std::vector<std::vector<uint8_t>> to(kBuffers, std::vector<uint8_t>(bytes, 2));
    size_t n = 0;
    const auto t0 = Clock::now();
    do {
        std::vector<uint8_t> &b = to[n % kBuffers];
        std::memcpy(b.data(), a.data(), bytes);
        a[n % bytes] = b[(n * 7) % bytes];  // keeps the copies from being folded away
        ++n;
    } while (seconds(t0, Clock::now()) < secs || n < 3);
    return static_cast<double>(n) * static_cast<double>(bytes) / seconds(t0, Clock::now());
}

// memcpyRate on `threads` threads at once, each with blocks of its own; their sum.
double memcpyRateThreads(size_t bytes, double secs, uint32_t threads) {
    std::vector<double> rates(threads, 0.0);
    std::vector<std::thread> workers;
    for (uint32_t i = 0; i < threads; ++i) workers.emplace_back([&, i] { rates[i] = memcpyRate(bytes, secs); });
    for (std::thread &t : workers) t.join();
    double sum = 0;
    for (double r : rates) sum += r;
    return sum;
}

// The emulated sensor's fill of one frame, bytes per second.
double fillRate(int camera, size_t bytes, double secs) {
    std::vector<uint8_t> out(bytes);
    size_t n = 0;
    const auto t0 = Clock::now();
    do {
        if (zyemu_render_frame(camera, static_cast<uint32_t>(n), out.data(), static_cast<uint32_t>(bytes)) != 0)
            return 0;
        ++n;
    } while (seconds(t0, Clock::now()) < secs || n < 3);
    return static_cast<double>(n) * static_cast<double>(bytes) / seconds(t0, Clock::now());
}

constexpr const char *kWho = "bench_stream";

Result stream(HANDLE dev, const Size &s, double secs, double *fill_rate) {
    Result r;
    if (!bench::setWindow(kWho, dev, s.width, s.height)) return r;
    *fill_rate = fillRate(0, s.payload(), std::min(secs, 1.0));
    bench::StreamLoop loop(kWho, dev, kBuffers, bench::bufferBytes(s.payload()));
    if (!loop.start()) return r;
    // A settling time, then the measurement.
    const auto warm_end = Clock::now() + std::chrono::milliseconds(300);
    Clock::time_point t0{};
    double cpu0 = 0;
    float lost0 = 0;
    uint64_t first_stamp = 0;
    bool measuring = false;
    loop.run(kTimeoutMs, [&](const bench::Frame &f) {
        uint32_t lo = 0, hi = 0;
        std::memcpy(&lo, f.memory + 8, 4);
        std::memcpy(&hi, f.memory + 12, 4);
        const uint64_t stamp = uint64_t{hi} << 32 | lo;
        const auto now = Clock::now();
        if (!measuring && now >= warm_end) {
            measuring = true;
            t0 = now;
            cpu0 = cpuSeconds();
            first_stamp = stamp;
            zyGetParamFloat(dev, "acquisition_frame_lost", &lost0);
            return true;
        }
        if (!measuring) return true;
        ++r.frames;
        if (seconds(t0, now) < secs || r.frames < 3) return true;
        const double wall = seconds(t0, now);
        r.fps = r.frames / wall;
        if (stamp > first_stamp) r.stamped_fps = r.frames * 1e6 / static_cast<double>(stamp - first_stamp);
        r.bytes_per_s = r.fps * static_cast<double>(s.payload());
        r.cpu_us_per_frame = (cpuSeconds() - cpu0) * 1e6 / r.frames;
        float lost = 0;
        zyGetParamFloat(dev, "acquisition_frame_lost", &lost);
        r.lost = static_cast<uint32_t>(lost - lost0);
        zyemu_frame_info info{};
        if (zyemu_get_frame_info(0, &info) == 0 && info.frame_period_us > 0) r.nominal_fps = 1e6 / info.frame_period_us;
        r.ok = true;
        return false;
    });
    return r;
}

// Cameras streamed at once, one thread each, each measured over `secs` after
// the settling time: the sum of their bytes per second; 0 when one failed.
double streamCameras(const std::vector<HANDLE> &devs, const Size &s, double secs) {
    std::vector<double> rates(devs.size(), 0.0);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < devs.size(); ++i)
        workers.emplace_back([&, i] {
            bench::StreamLoop loop(kWho, devs[i], kBuffers, bench::bufferBytes(s.payload()));
            if (!loop.start()) return;
            const auto t0 = Clock::now() + std::chrono::milliseconds(300);
            uint32_t frames = 0;
            Clock::time_point last{};
            const bool ok = loop.run(kTimeoutMs, [&](const bench::Frame &) {
                last = Clock::now();
                if (last < t0) return true;
                ++frames;
                return seconds(t0, last) < secs || frames < 3;
            });
            if (ok) rates[i] = static_cast<double>(frames) * static_cast<double>(s.payload()) / seconds(t0, last);
        });
    for (std::thread &t : workers) t.join();
    double sum = 0;
    for (double r : rates) {
        if (r <= 0) return 0;
        sum += r;
    }
    return sum;
}

// bench_stream SECS --cameras N WxH: N cameras at once (ZYEMU_CAMERAS names them).
int multiCamera(double secs, uint32_t cameras, const Size &s) {
    std::vector<HANDLE> devs;
    for (uint32_t i = 0; i < cameras; ++i) {
        HANDLE dev = bench::openCamera(kWho, i);
        if (!dev) break;
        devs.push_back(dev);
    }
    bool ok = devs.size() == cameras;
    for (HANDLE dev : devs) ok = ok && bench::setWindow(kWho, dev, s.width, s.height);
    const double stream = ok ? streamCameras(devs, s, secs) : 0.0;
    for (HANDLE dev : devs) zyCloseDevice(dev);
    const double copy = memcpyRateThreads(s.payload(), std::min(secs, 1.0), cameras);
    std::printf("%u cameras %ux%u: %.1f MB/s together, memcpy on %u threads %.1f MB/s%s\n", cameras, s.width,
                s.height, stream / 1e6, cameras, copy / 1e6, stream > 0 ? "" : "  (failed)");
    std::printf("ratio %u cameras %ux%u: library streams / memcpy of the same bytes on %u threads = %.3f\n", cameras,
                s.width, s.height, cameras, copy > 0 ? stream / copy : 0.0);
    return stream > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    double secs = argc > 1 ? std::atof(argv[1]) : 2.0;
    if (secs <= 0) secs = 2.0;
    std::vector<Size> sizes;
    uint32_t cameras = 0;
    for (int i = 2; i < argc; ++i) {
        unsigned w = 0, h = 0;
        if (std::strcmp(argv[i], "--cameras") == 0 && i + 1 < argc)
            cameras = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (std::sscanf(argv[i], "%ux%u", &w, &h) == 2)
            sizes.push_back({w, h});
    }
    if (cameras > 0) return multiCamera(secs, cameras, sizes.empty() ? Size{5120, 3840} : sizes.front());
    if (sizes.empty()) sizes = {{256, 16}, {640, 480}, {2048, 2048}, {5120, 3840}};
    const char *cams = std::getenv("ZYEMU_CAMERAS");
    const bool unlimited = cams && std::strstr(cams, "timing=unlimited");

    double open_ms = 0;
    HANDLE dev = bench::openFirstCamera(kWho, &open_ms);
    if (!dev) return 1;

    struct Line {
        Size s;
        Result r;
        double copy, fill;
    };
    std::vector<Line> lines;
    std::printf("%-11s %9s %9s %11s %12s %6s %11s %9s\n", "size", "frames/s", "nominal", "MB/s", "CPU us/frame", "lost",
                "memcpy MB/s", "fill MB/s");
    // frames/s: by the wall clock at the receiver; the frames' own board stamps give the rate they were made at.
    for (const Size &s : sizes) {
        double fill = 0;
        Result r = stream(dev, s, secs, &fill);
        const double copy = memcpyRate(s.payload(), std::min(secs, 1.0));
        lines.push_back({s, r, copy, fill});
        char name[32];
        std::snprintf(name, sizeof name, "%ux%u", s.width, s.height);
        std::printf("%-11s %9.1f %9.1f %11.1f %12.1f %6u %11.1f %9.1f  (by frame stamps %.1f)%s\n", name, r.fps,
                    r.nominal_fps, r.bytes_per_s / 1e6, r.cpu_us_per_frame, r.lost, copy / 1e6, fill / 1e6,
                    r.stamped_fps, r.ok ? "" : "  (failed)");
    }
    const auto close0 = Clock::now();
    zyCloseDevice(dev);
    const double close_ms = seconds(close0, Clock::now()) * 1e3;
    std::printf("open %.1f ms, close %.1f ms\n", open_ms, close_ms);
    bool all = true;
    for (const Line &l : lines) {
        char name[32];
        std::snprintf(name, sizeof name, "%ux%u", l.s.width, l.s.height);
        all = all && l.r.ok;
        if (unlimited)
            std::printf("ratio %s: library stream / memcpy of the same bytes = %.3f (%.2f us per frame)\n", name,
                        l.copy > 0 ? l.r.bytes_per_s / l.copy : 0.0, l.r.fps > 0 ? 1e6 / l.r.fps : 0.0);
        else
            std::printf(
                "ratio %s: frames/s by the frames' stamps / nominal = %.3f (by wall clock %.3f), lost %u; "
                "fill / memcpy = %.3f\n",
                name, l.r.nominal_fps > 0 ? l.r.stamped_fps / l.r.nominal_fps : 0.0,
                l.r.nominal_fps > 0 ? l.r.fps / l.r.nominal_fps : 0.0, l.r.lost, l.copy > 0 ? l.fill / l.copy : 0.0);
    }
    return all ? 0 : 1;
}
