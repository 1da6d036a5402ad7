// zycam serve's CPU at full frame (5120x3840, the emulated sensor's timing), in
// percent of one core over the whole process: the bare stream (the client
// layer's next and release, as serve's capture loop takes frames) as the
// baseline, then the server with no viewer, with one live viewer (its MJPEG
// stream read in this process), and with one viewer zoomed to 1:1 (a full-resolution
// window of 1024x768 of each frame, as the page asks for it, beside the stream).
// Usage: bench_serve_cpu [seconds per case]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraSession.h"
#include "Server.h"
#include "zyclient/Device.h"
#include "zyclient/Stream.h"
#include "zyemu.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Load {
    double percent = 0;  // of one core
    uint64_t frames = 0;
};

// CPU and frames over `secs` while `frames()` counts the frames seen so far.
template <class Frames>
Load measure(double secs, Frames frames) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // settling, not a wait for a thread
    const uint64_t f0 = frames();
    const double c0 = cpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(secs));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return Load{(cpuSeconds() - c0) * 100.0 / wall, frames() - f0};
}

void plug() {
    zyemu_reset();
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = -1;
    zyemu_add_camera(&cfg, &id);
}

Load bareStream(double secs) {
    plug();
    zy::Device dev(0);
    zy::Stream stream(dev, zy::StreamOptions{4, 0});
    stream.start();
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) {
            zy::Frame f;
            if (stream.next(f, 500) == ZY_STATUS_OK) ++frames;
        }
    });
    const Load l = measure(secs, [&] { return frames.load(); });
    stop = true;
    loop.join();
    stream.kill();
    stream.close();
    return l;
}

struct Served {
    std::unique_ptr<zyserve::Server> server;
    zyserve::CameraSession *cam = nullptr;
};

Served serve() {
    plug();
    std::vector<std::unique_ptr<zyserve::CameraSession>> sessions;
    sessions.push_back(std::make_unique<zyserve::CameraSession>(zy::Device(0)));
    zyserve::ServerOptions o;
    o.port = 0;
    Served s;
    s.server = std::make_unique<zyserve::Server>(std::move(sessions), o);
    if (!s.server->bind()) return {};
    s.server->runInBackground();
    s.cam = &s.server->camera(0);
    s.cam->start();
    return s;
}

// A viewer of the MJPEG stream, reading until told to stop.
class Viewer {
public:
    Viewer(int port, bool zoomed) {
        thread_ = std::thread([this, port] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(5, 0);
            c.Get("/api/cameras/0/stream.mjpg", [this](const char *, size_t) { return !stop_.load(); });
        });
        if (zoomed)
            zoom_ = std::thread([this, port] {
                httplib::Client c("127.0.0.1", port);
                c.set_read_timeout(5, 0);
                std::string after = "0";
                while (!stop_) {
                    auto r = c.Get("/api/cameras/0/window?x=2048&y=1536&w=1024&h=768&after=" + after);
                    if (r && r->has_header("X-Frame-Number")) after = r->get_header_value("X-Frame-Number");
                }
            });
    }
    ~Viewer() {
        stop_ = true;
        thread_.join();
        if (zoom_.joinable()) zoom_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_, zoom_;
};

}  // namespace

int main(int argc, char **argv) {
    double secs = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (secs <= 0) secs = 3.0;
    const Load bare = bareStream(secs);
    Load idle, one, zoomed;
    {
        Served s = serve();
        if (!s.server) {
            std::fprintf(stderr, "bench_serve_cpu: cannot listen\n");
            return 1;
        }
        const auto frames = [&] { return s.cam->hub().published(); };
        idle = measure(secs, frames);
        {
            Viewer v(s.server->port(), false);
            one = measure(secs, frames);
        }
        {
            Viewer v(s.server->port(), true);
            zoomed = measure(secs, frames);
        }
    }
    std::printf("%-28s %9s %12s\n", "serve at 5120x3840", "frames/s", "CPU % core");
    const auto line = [secs](const char *what, const Load &l) {
        std::printf("%-28s %9.1f %12.1f\n", what, static_cast<double>(l.frames) / secs, l.percent);
    };
    line("bare stream (baseline)", bare);
    line("serve, no viewer", idle);
    line("serve, one viewer", one);
    line("serve, one viewer at 1:1", zoomed);
    const auto ratio = [&bare](const char *what, const Load &l) {
        std::printf("ratio serve %s: CPU / bare stream = %.2f (serve's own %.1f %% of a core)\n", what,
                    bare.percent > 0 ? l.percent / bare.percent : 0.0, l.percent - bare.percent);
    };
    ratio("no viewer", idle);
    ratio("one viewer", one);
    ratio("one viewer at 1:1", zoomed);
    return 0;
}
