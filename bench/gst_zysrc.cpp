// bench_gst_zysrc [WxH...] (default 2048x2048): zysrc ! fakesink against a plain C streaming loop on
// the same camera, in one run: frame rates delivered against the camera's nominal one (the emulated
// sensor's frame period) and process CPU per frame. A second baseline is the C loop that also unpacks
// each frame into a 16-bit image, the work zysrc does for GRAY16_LE. The emulated camera renders its
// frames in this process, so every CPU figure includes that work.
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "StreamLoop.h"
#include "zyApi.h"
#include "zyclient/Unpack.h"
#include "zyemu.h"

namespace {

// Frames taken per run, counting the skipped ones. The clocks start at index 10 and end at index
// 59, so 60 - 10 - 1 = 49 frame intervals are timed.
constexpr unsigned kFrames = 60;
// Frames already waiting in the queue when a loop starts come faster than the camera makes them.
constexpr unsigned kSkip = 10;
constexpr unsigned kBuffers = 8;

// Seconds on the given clock. Callers use differences: the monotonic clock for wall time, the
// process clock for CPU time summed over all threads.
double now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Run {
    double fps = 0, cpu_per_frame_ms = 0;
    double nominal_fps = 0;  // 1 / the sensor's frame period while the run streams
    unsigned lost = 0;       // frames the camera made that the run did not see
    int caps_num = 0, caps_den = 0;
};

// Rate of the first listed emulated camera, from its current frame period: 50000 us gives 20
// frames/s. Returns 0 when there is no camera, the query fails or the period is 0.
double nominalFps() {
    int id = -1;
    uint32_t count = 0;
    zyemu_frame_info info{};
    if (zyemu_list_cameras(&id, 1, &count) != 0 || count == 0 || zyemu_get_frame_info(id, &info) != 0 ||
        info.frame_period_us == 0)
        return 0;
    return 1e6 / double(info.frame_period_us);
}

// The baseline: buffers announced and queued, each event's buffer queued again at once (unpacked
// first into one reused 16-bit image when `unpack`).
bool cLoop(int width, int height, bool unpack, Run *run) {
    const char *who = "bench_gst_zysrc";
    HANDLE dev = bench::openFirstCamera(who);
    if (!dev) return false;
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint16_t> image(unpack ? pixels : 0);
    bool good = bench::setWindow(who, dev, uint32_t(width), uint32_t(height));
    if (good) {
        bench::StreamLoop loop(who, dev, kBuffers, bench::bufferBytes(pixels * 3 / 2));
        double wall0 = 0, cpu0 = 0;
        uint32_t first_number = 0, last_number = 0;
        unsigned i = 0;
        good = loop.start() && loop.run(5000, [&](const bench::Frame &f) {
            uint32_t number = 0;
            zyGetImageMetaData(f.memory, ZY_META_FRAME_NUMBER, &number);
            if (i == kSkip) {
                // Read before the clocks start: only the frames count in the timed part.
                first_number = number;
                run->nominal_fps = nominalFps();
                wall0 = now(CLOCK_MONOTONIC);
                cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
            }
            last_number = number;
            if (unpack)
                zy::unpack(static_cast<const uint8_t *>(f.memory) + ZY_IMAGE_HEADER_SIZE, pixels * 3 / 2, 12,
                           image.data(), pixels);
            return ++i < kFrames;
        });
        if (good) {
            double wall = now(CLOCK_MONOTONIC) - wall0, cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
            run->fps = (kFrames - kSkip - 1) / wall;
            run->cpu_per_frame_ms = cpu * 1e3 / (kFrames - kSkip - 1);
            run->lost = last_number - first_number - (kFrames - kSkip - 1);
        }
    }
    zyCloseDevice(dev);
    return good;
}

// What the handoff callback gathers for one pipeline run. It lives on the stack of zysrcPipeline,
// so the pipeline must be stopped before that function returns.
struct Handoffs {
    unsigned count = 0;
    double wall0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    guint64 offset0 = 0, offset = 0;
    double nominal_fps = 0;
    int caps_num = 0, caps_den = 0;
};

// Called by fakesink for each buffer, on the streaming thread. The buffer offset serves as the
// frame number when losses are counted.
void onHandoff(GstElement *, GstBuffer *buf, GstPad *pad, gpointer user) {
    Handoffs *h = static_cast<Handoffs *>(user);
    h->offset = GST_BUFFER_OFFSET(buf);
    // True once, at the eleventh buffer, the same starting point as in the C loop. The caps are
    // read here because they are negotiated by the time a buffer arrives.
    if (h->count++ == kSkip) {
        h->offset0 = h->offset;
        h->nominal_fps = nominalFps();
        if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
            gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &h->caps_num, &h->caps_den);
            gst_caps_unref(caps);
        }
        h->wall0 = now(CLOCK_MONOTONIC);
        h->cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
    }
    // Overwritten at every buffer, so the values left at the end run up to the last handoff and
    // leave out the pipeline's shutdown. Before the clocks start they mean nothing.
    h->wall = now(CLOCK_MONOTONIC) - h->wall0;
    h->cpu = now(CLOCK_PROCESS_CPUTIME_ID) - h->cpu0;
}

bool zysrcPipeline(int width, int height, const char *format, Run *run) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "zysrc num-buffers=%u buffers=%u settings=width=%d,height=%d ! video/x-raw,format=%s ! "
                  "fakesink name=sink signal-handoffs=true sync=false",
                  kFrames, kBuffers, width, height, format);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(text, &error);
    if (!pipeline) {
        std::fprintf(stderr, "bench_gst_zysrc: %s\n", error ? error->message : "no pipeline");
        g_clear_error(&error);
        return false;
    }
    Handoffs h;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), &h);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg =
        gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool good = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS && h.count == kFrames;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (good) {
        run->fps = (kFrames - kSkip - 1) / h.wall;
        run->cpu_per_frame_ms = h.cpu * 1e3 / (kFrames - kSkip - 1);
        run->lost = unsigned(h.offset - h.offset0) - (kFrames - kSkip - 1);
        run->nominal_fps = h.nominal_fps;
        run->caps_num = h.caps_num;
        run->caps_den = h.caps_den;
    }
    return good;
}

// One size: the runs, their figures and the ratios, each line naming the size.
bool measure(int width, int height) {
    Run c, c_unpack, gray16, gray8;
    if (!cLoop(width, height, false, &c) || !cLoop(width, height, true, &c_unpack) ||
        !zysrcPipeline(width, height, "GRAY16_LE", &gray16) || !zysrcPipeline(width, height, "GRAY8", &gray8))
        return false;
    std::printf("%d x %d, %u frames timed a run; frames/s delivered, nominal, frames lost, CPU per frame\n", width,
                height, kFrames - kSkip - 1);
    const struct {
        const char *name;
        const Run &run;
    } loops[] = {{"C loop         ", c}, {"C loop, unpack ", c_unpack}},
      runs[] = {{"zysrc GRAY16_LE", gray16}, {"zysrc GRAY8    ", gray8}};
    for (const auto &r : loops)
        std::printf("%s: %.2f, %.2f, %u lost, %.3f ms\n", r.name, r.run.fps, r.run.nominal_fps, r.run.lost,
                    r.run.cpu_per_frame_ms);
    for (const auto &r : runs)
        std::printf("%s: %.2f, %.2f, %u lost, %.3f ms; caps framerate %d/%d = %.2f\n", r.name, r.run.fps,
                    r.run.nominal_fps, r.run.lost, r.run.cpu_per_frame_ms, r.run.caps_num, r.run.caps_den,
                    r.run.caps_den ? double(r.run.caps_num) / r.run.caps_den : 0.0);
    std::printf("ratio %dx%d C loop / nominal frame rate:          %.3f\n", width, height, c.fps / c.nominal_fps);
    for (const auto &r : runs)
        std::printf("ratio %dx%d %s / nominal frame rate: %.3f\n", width, height, r.name,
                    r.run.fps / r.run.nominal_fps);
    std::printf("ratio %dx%d frames/s zysrc GRAY8 / GRAY16_LE: %.3f\n", width, height, gray8.fps / gray16.fps);
    for (const auto &r : runs) {
        std::printf("ratio %dx%d CPU per frame %s / C loop: %.2f\n", width, height, r.name,
                    r.run.cpu_per_frame_ms / c.cpu_per_frame_ms);
        std::printf("ratio %dx%d CPU per frame %s / C loop, unpack: %.2f\n", width, height, r.name,
                    r.run.cpu_per_frame_ms / c_unpack.cpu_per_frame_ms);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("GST_PLUGIN_PATH", ZY_GST_PLUGIN_DIR, 0);
    setenv("GST_REGISTRY", ZY_GST_REGISTRY, 0);
    gst_init(&argc, &argv);
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
            std::fprintf(stderr, "usage: bench_gst_zysrc [WIDTHxHEIGHT...]\n");
            return 2;
        }
        sizes.emplace_back(w, h);
    }
    if (sizes.empty()) sizes.emplace_back(2048, 2048);
    for (const auto &s : sizes)
        if (!measure(s.first, s.second)) return 1;
    return 0;
}
