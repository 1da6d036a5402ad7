// zycam grab: stream frames through the events API and save them.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "Portable.h"
#include "Camera.h"
#include "Commands.h"
#include "Image.h"
#include "Status.h"

namespace {

struct GrabOptions {
    uint32_t frames = 10;
    std::string dir = "frames";
    std::string format = "png";
    uint32_t buffers = 4;
    uint32_t timeout_ms = 5000;
    std::vector<char *> settings;
};

bool parseU32(const char *text, uint32_t *out) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int parseOptions(int argc, char **argv, GrabOptions *o) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if ((a == "-n" || a == "--buffers" || a == "--timeout") && has_value) {
            uint32_t *target = a == "-n" ? &o->frames : a == "--buffers" ? &o->buffers : &o->timeout_ms;
            if (!parseU32(argv[++i], target)) {
                std::fprintf(stderr, "zycam grab: %s needs a positive number\n", a.c_str());
                return 2;
            }
        } else if (a == "-o" && has_value) {
            o->dir = argv[++i];
        } else if (a == "--format" && has_value) {
            o->format = argv[++i];
            if (o->format != "png" && o->format != "pgm" && o->format != "raw") {
                std::fprintf(stderr, "zycam grab: --format is png, pgm or raw\n");
                return 2;
            }
        } else if (std::strchr(argv[i], '=') != nullptr) {
            o->settings.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "zycam grab: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (o->buffers > 255) o->buffers = 255;
    return 0;
}

struct Buffer {
    uint8_t *memory = nullptr;
    void *handle = nullptr;
};

struct Counters {
    uint32_t received = 0, incomplete = 0, timeouts = 0, saved = 0;
};

void progress(bool tty, uint32_t done, uint32_t total) {
    if (!tty) return;
    const int width = 30;
    int filled = static_cast<int>(static_cast<uint64_t>(done) * width / total);
    std::printf("\r[%.*s%*s] %u/%u", filled, "##############################", width - filled, "", done, total);
    std::fflush(stdout);
}

bool saveFrame(const uint8_t *frame, uint32_t capacity, const GrabOptions &o, uint32_t n, uint32_t window_w,
               uint32_t window_h) {
    uint32_t bits = 0, payload = 0, width = 0, height = 0;
    zyGetImageMetaData(frame, ZY_META_BITS_PER_PIXEL, &bits);
    zyGetImageMetaData(frame, ZY_META_PAYLOAD_SIZE, &payload);
    zyGetImageMetaData(frame, ZY_META_WIDTH, &width);
    zyGetImageMetaData(frame, ZY_META_HEIGHT, &height);
    // Before the window is first applied the header's window words are still 0.
    if (width == 0 || height == 0) {
        width = window_w;
        height = window_h;
    }
    const uint8_t *data = frame + ZY_IMAGE_HEADER_SIZE;
    size_t bytes = payload <= capacity - ZY_IMAGE_HEADER_SIZE ? payload : capacity - ZY_IMAGE_HEADER_SIZE;
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%04u.%s", n, o.format.c_str());
    std::string path = o.dir + name;
    if (o.format == "raw") return saveRaw(data, bytes, path);
    GreyImage img;
    if (!decodePayload(data, bytes, width, height, bits, &img)) {
        std::fprintf(stderr, "zycam grab: frame %u: cannot decode %ux%u at %u bits from %zu bytes\n", n, width, height,
                     bits, bytes);
        return false;
    }
    return o.format == "png" ? savePng(img, path) : savePgm(img, path);
}

}  // namespace

int cmdGrab(const CameraChoice &choice, int argc, char **argv) {
    GrabOptions o;
    if (int rc = parseOptions(argc, argv, &o)) return rc;
    if (!port::makeDir(o.dir)) {
        std::fprintf(stderr, "zycam grab: cannot create %s\n", o.dir.c_str());
        return 1;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    HANDLE h = cam.handle();
    if (int rc = applySettings(h, static_cast<int>(o.settings.size()), o.settings.data())) return rc;

    int32_t width = 0, height = 0;
    uint32_t status = zyGetParamInt(h, "width", &width);
    if (status == ZY_STATUS_OK) status = zyGetParamInt(h, "height", &height);
    if (status != ZY_STATUS_OK) return reportFailure("window", status);
    // Header plus at most 16 bits per pixel, in whole pages.
    uint64_t wanted = ZY_IMAGE_HEADER_SIZE + static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 2;
    uint32_t capacity = static_cast<uint32_t>((wanted + 4095) / 4096 * 4096);

    void *complete = nullptr, *cut = nullptr;
    if ((status = zyRegisterEvent(h, 1, &complete)) != ZY_STATUS_OK) return reportFailure("register event 1", status);
    if ((status = zyRegisterEvent(h, 2, &cut)) != ZY_STATUS_OK) return reportFailure("register event 2", status);

    std::vector<Buffer> buffers(o.buffers);
    int rc = 0;
    for (uint32_t i = 0; i < o.buffers && rc == 0; ++i) {
        buffers[i].memory = static_cast<uint8_t *>(port::alignedAlloc(4096, capacity));
        if (buffers[i].memory == nullptr) {
            rc = reportFailure("buffer", ZY_STATUS_NO_MEMORY);
            break;
        }
        status = zyAnnounceBuffer(h, buffers[i].memory, static_cast<int32_t>(capacity),
                                  reinterpret_cast<void *>(static_cast<uintptr_t>(i)), &buffers[i].handle);
        if (status == ZY_STATUS_OK) status = zyQueueBuffer(h, buffers[i].handle);
        if (status != ZY_STATUS_OK) rc = reportFailure("announce and queue", status);
    }

    Counters c;
    bool tty = isatty(STDOUT_FILENO) != 0;
    auto start = std::chrono::steady_clock::now();
    if (rc == 0 && (status = zyStartAcquisition(h)) != ZY_STATUS_OK) rc = reportFailure("start", status);
    while (rc == 0 && c.received + c.incomplete < o.frames) {
        ZY_EVENT_DATA event{};
        uint32_t size = sizeof event;
        status = zyEventGetData(h, cut, &event, &size, 0);
        bool was_cut = status == ZY_STATUS_OK;
        if (!was_cut) {
            size = sizeof event;
            status = zyEventGetData(h, complete, &event, &size, o.timeout_ms);
        }
        if (status == ZY_STATUS_TIMEOUT) {
            ++c.timeouts;
            if (c.timeouts >= 3) break;
            continue;
        }
        if (status != ZY_STATUS_OK) {
            rc = reportFailure("event", status);
            break;
        }
        uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(event.pPrivate));
        if (was_cut) {
            ++c.incomplete;
        } else {
            ++c.received;
            if (index < buffers.size() && saveFrame(buffers[index].memory, capacity, o, c.received, static_cast<uint32_t>(width),
                                                    static_cast<uint32_t>(height))) ++c.saved;
        }
        progress(tty, c.received + c.incomplete, o.frames);
        status = zyQueueBuffer(h, event.hBuffer);
        if (status != ZY_STATUS_OK) rc = reportFailure("queue", status);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zyStopAcquisition(h);
    zyFlushQueue(h, 0);
    zyEventKill(h, complete);
    zyEventKill(h, cut);
    for (Buffer &b : buffers) {
        if (b.handle != nullptr) {
            void *mem = nullptr, *priv = nullptr;
            zyRevokeBuffer(h, b.handle, &mem, &priv);
        }
        port::alignedFree(b.memory);
    }
    zyUnRegisterEvent(h, 1);
    zyUnRegisterEvent(h, 2);
    if (tty) std::printf("\n");

    float lost = 0, underrun = 0;
    zyGetParamFloat(h, "acquisition_frame_lost", &lost);
    zyGetParamFloat(h, "acquisition_frame_underrun", &underrun);
    std::printf("frames received    %u (%u saved in %s as %s)\n", c.received, c.saved, o.dir.c_str(),
                o.format.c_str());
    std::printf("frames per second  %.1f\n", seconds > 0 ? c.received / seconds : 0.0);
    std::printf("incomplete frames  %u\n", c.incomplete);
    std::printf("lost / underrun    %.0f / %.0f\n", static_cast<double>(lost), static_cast<double>(underrun));
    std::printf("time-outs          %u\n", c.timeouts);
    if (rc == 0 && c.received < o.frames) rc = reportFailure("grab", ZY_STATUS_TIMEOUT);
    return rc;
}
