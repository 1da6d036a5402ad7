// zysrc ! fakesink at 2048 x 2048 against a plain C streaming loop on the same camera, in one run:
// frame rates against the camera's own (from its timestamps) and process CPU per frame.
// The emulated camera renders its frames in this process, so both CPU figures include that work.
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "zyApi.h"

namespace {

constexpr int kSide = 2048;
constexpr unsigned kFrames = 60;
// Frames already waiting in the queue when a loop starts come faster than the camera makes them.
constexpr unsigned kSkip = 10;
constexpr unsigned kBuffers = 8;

double now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Run {
    double fps = 0, cpu_per_frame_ms = 0, camera_fps = 0;
};

bool ok(const char *what, uint32_t status) {
    if (status != ZY_STATUS_OK) std::fprintf(stderr, "bench_gst_zysrc: %s failed with status %u\n", what, status);
    return status == ZY_STATUS_OK;
}

// The baseline: buffers announced and queued, each event's buffer queued again at once.
bool cLoop(Run *run) {
    uint32_t count = 0;
    HANDLE dev = nullptr;
    void *event = nullptr;
    if (!ok("zyGetNumberDevices", zyGetNumberDevices(&count)) ||
        !ok("zyOpenDevice", zyOpenDevice(0, ZY_OPEN_BY_INDEX, &dev)))
        return false;
    bool good = ok("width", zySetParamInt(dev, "width", kSide)) && ok("height", zySetParamInt(dev, "height", kSide)) &&
                ok("zyRegisterEvent", zyRegisterEvent(dev, ZY_EVENT_NEW_BUFFER, &event));
    const int32_t size = (128 + kSide * kSide * 3 / 2 + 4095) / 4096 * 4096;
    std::vector<void *> memory(kBuffers, nullptr), handles(kBuffers, nullptr);
    for (unsigned i = 0; good && i < kBuffers; ++i) {
        memory[i] = std::aligned_alloc(4096, size_t(size));
        good = ok("zyAnnounceBuffer", zyAnnounceBuffer(dev, memory[i], size, memory[i], &handles[i])) &&
               ok("zyQueueBuffer", zyQueueBuffer(dev, handles[i]));
    }
    good = good && ok("zyStartAcquisition", zyStartAcquisition(dev));
    double wall0 = 0, cpu0 = 0;
    uint32_t first_time = 0, last_time = 0;
    for (unsigned i = 0; good && i < kFrames; ++i) {
        ZY_EVENT_DATA data;
        uint32_t data_size = sizeof data;
        good = ok("zyEventGetData", zyEventGetData(dev, event, &data, &data_size, 5000));
        if (!good) break;
        uint32_t stamp = 0;
        zyGetImageMetaData(data.pPrivate, ZY_META_TIMESTAMP_LOW, &stamp);
        if (i == kSkip) {
            wall0 = now(CLOCK_MONOTONIC);
            cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
            first_time = stamp;
        }
        last_time = stamp;
        good = ok("zyQueueBuffer", zyQueueBuffer(dev, data.hBuffer));
    }
    if (good) {
        double wall = now(CLOCK_MONOTONIC) - wall0, cpu = now(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        run->fps = (kFrames - kSkip - 1) / wall;
        run->cpu_per_frame_ms = cpu * 1e3 / (kFrames - kSkip - 1);
        run->camera_fps = (kFrames - kSkip - 1) * 1e6 / double(uint32_t(last_time - first_time));
    }
    zyStopAcquisition(dev);
    zyFlushQueue(dev, 0);
    zyEventKill(dev, event);
    for (unsigned i = 0; i < kBuffers; ++i) {
        void *m = nullptr, *p = nullptr;
        if (handles[i]) zyRevokeBuffer(dev, handles[i], &m, &p);
        std::free(memory[i]);
    }
    if (event) zyUnRegisterEvent(dev, ZY_EVENT_NEW_BUFFER);
    zyCloseDevice(dev);
    return good;
}

struct Handoffs {
    unsigned count = 0;
    double wall0 = 0, cpu0 = 0, wall = 0, cpu = 0;
    GstClockTime device0 = 0, device = 0;
};

GstClockTime deviceTime(GstBuffer *buf) {
    GstCaps *want = gst_caps_from_string("timestamp/x-zyapi-device");
    GstReferenceTimestampMeta *meta = gst_buffer_get_reference_timestamp_meta(buf, want);
    gst_caps_unref(want);
    return meta ? meta->timestamp : 0;
}

void onHandoff(GstElement *, GstBuffer *buf, GstPad *, gpointer user) {
    Handoffs *h = static_cast<Handoffs *>(user);
    h->device = deviceTime(buf);
    if (h->count++ == kSkip) {
        h->device0 = h->device;
        h->wall0 = now(CLOCK_MONOTONIC);
        h->cpu0 = now(CLOCK_PROCESS_CPUTIME_ID);
    }
    h->wall = now(CLOCK_MONOTONIC) - h->wall0;
    h->cpu = now(CLOCK_PROCESS_CPUTIME_ID) - h->cpu0;
}

bool zysrcPipeline(const char *format, Run *run) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "zysrc num-buffers=%u buffers=%u settings=width=%d,height=%d ! video/x-raw,format=%s ! "
                  "fakesink name=sink signal-handoffs=true sync=false",
                  kFrames, kBuffers, kSide, kSide, format);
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
        run->camera_fps = (kFrames - kSkip - 1) * 1e9 / double(h.device - h.device0);
    }
    return good;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("GST_PLUGIN_PATH", ZY_GST_PLUGIN_DIR, 0);
    setenv("GST_REGISTRY", ZY_GST_REGISTRY, 0);
    gst_init(&argc, &argv);
    Run c, gray16, gray8;
    if (!cLoop(&c) || !zysrcPipeline("GRAY16_LE", &gray16) || !zysrcPipeline("GRAY8", &gray8)) return 1;
    std::printf("%d x %d; frames/s delivered (camera's by its timestamps), CPU per frame\n", kSide, kSide);
    std::printf("C loop:          %.2f (%.2f), %.3f ms\n", c.fps, c.camera_fps, c.cpu_per_frame_ms);
    std::printf("zysrc GRAY16_LE: %.2f (%.2f), %.3f ms\n", gray16.fps, gray16.camera_fps, gray16.cpu_per_frame_ms);
    std::printf("zysrc GRAY8:     %.2f (%.2f), %.3f ms\n", gray8.fps, gray8.camera_fps, gray8.cpu_per_frame_ms);
    std::printf("ratio C loop / camera frame rate:          %.3f\n", c.fps / c.camera_fps);
    std::printf("ratio zysrc GRAY16_LE / camera frame rate: %.3f\n", gray16.fps / gray16.camera_fps);
    std::printf("ratio zysrc GRAY8 / camera frame rate:     %.3f\n", gray8.fps / gray8.camera_fps);
    std::printf("ratio CPU per frame zysrc GRAY16_LE / C loop: %.2f\n", gray16.cpu_per_frame_ms / c.cpu_per_frame_ms);
    std::printf("ratio CPU per frame zysrc GRAY8 / C loop:     %.2f\n", gray8.cpu_per_frame_ms / c.cpu_per_frame_ms);
    return 0;
}
