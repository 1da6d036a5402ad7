// zycam grab: stream frames and save them.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Image.h"
#include "Output.h"
#include "Portable.h"
#include "Status.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace {

struct GrabOptions {
    uint32_t frames = 10;
    std::string dir = "frames";
    std::string format = "png";
    uint32_t buffers = 4;
    uint32_t timeout_ms = 5000;
    std::vector<char *> settings;
};

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

// The wait for a frame is cut into slices this long so that an interruption is seen soon.
constexpr uint32_t kSliceMs = 100;
constexpr int kInterruptedExit = 130;

bool parseU32(const char *text, uint32_t *out) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || v == 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int parseOptions(int argc, char **argv, GrabOptions *o) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool takes_value = a == "-n" || a == "--buffers" || a == "--timeout" || a == "-o" || a == "--format";
        if (takes_value && i + 1 >= argc) {
            std::fprintf(stderr, "zycam grab: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "-n" || a == "--buffers" || a == "--timeout") {
            uint32_t *target = a == "-n" ? &o->frames : a == "--buffers" ? &o->buffers : &o->timeout_ms;
            if (!parseU32(argv[++i], target)) {
                std::fprintf(stderr, "zycam grab: %s needs a positive number\n", a.c_str());
                return 2;
            }
        } else if (a == "-o") {
            o->dir = argv[++i];
            if (o->dir.empty()) {
                std::fprintf(stderr, "zycam grab: -o needs a directory\n");
                return 2;
            }
        } else if (a == "--format") {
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

struct Counters {
    uint32_t received = 0, incomplete = 0, timeouts = 0, saved = 0;
};

void progress(uint32_t done, uint32_t total) {
    if (!outIsTerminal()) return;
    const int width = 30;
    int filled = static_cast<int>(static_cast<uint64_t>(done) * width / total);
    std::fprintf(out(), "\r[%.*s%*s] %u/%u", filled, "##############################", width - filled, "", done, total);
    std::fflush(out());
}

bool saveFrame(const zy::Frame &f, const GrabOptions &o, uint32_t n, std::string *reason) {
    const zy::FrameHeader &h = f.header();
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%04u.%s", n, o.format.c_str());
    std::string path = o.dir + name;
    if (o.format == "raw") return saveRaw(f.payload(), f.payloadSize(), path, reason);
    if (f.payloadSize() == 0) {
        *reason = "the frame holds no image data";
        return false;
    }
    GreyImage img;
    if (!decodePayload(f.payload(), f.payloadSize(), h.width, h.height, h.bits_per_pixel, &img)) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot decode %ux%u at %u bits from %zu bytes", h.width, h.height,
                      h.bits_per_pixel, f.payloadSize());
        *reason = text;
        return false;
    }
    return o.format == "png" ? savePng(img, path, reason) : savePgm(img, path, reason);
}

// Streams until the count is reached, three time-outs pass, a frame cannot be saved or a signal comes.
int stream(zy::Device &d, const zy::Geometry &g, const GrabOptions &o, Counters *c) {
    zy::Stream s(d, {o.buffers, g.bufferBytes()});
    s.start();
    uint32_t waited = 0;
    while (c->received + c->incomplete < o.frames && !g_interrupted) {
        zy::Frame f;
        uint32_t slice = o.timeout_ms - waited < kSliceMs ? o.timeout_ms - waited : kSliceMs;
        uint32_t status = s.next(f, slice);
        if (status == ZY_STATUS_TIMEOUT) {
            waited += slice;
            if (waited < o.timeout_ms) continue;
            waited = 0;
            if (++c->timeouts >= 3) break;
            continue;
        }
        if (status != ZY_STATUS_OK) return reportFailure("event", status);
        waited = 0;
        if (!f.complete()) {
            ++c->incomplete;
        } else {
            ++c->received;
            f.setWindow(g.width, g.height);
            std::string reason;
            if (!saveFrame(f, o, c->received, &reason)) {
                if (outIsTerminal()) std::fputs("\n", out());
                std::fprintf(stderr, "zycam grab: frame %u not saved: %s\n", c->received, reason.c_str());
                return 1;
            }
            ++c->saved;
        }
        progress(c->received + c->incomplete, o.frames);
    }
    uint32_t status = s.close();
    return status == ZY_STATUS_OK ? 0 : reportFailure("stop", status);
}

float counter(zy::Device &d, const char *name) {
    float v = 0;
    try {
        v = d.getFloat(name);
    } catch (const zy::Error &) {
        v = 0;  // a model without the counter
    }
    return v;
}

}  // namespace

int cmdGrab(const CameraChoice &choice, int argc, char **argv) {
    GrabOptions o;
    if (int rc = parseOptions(argc, argv, &o)) return rc;
    if (!port::makeDir(o.dir)) {
        std::fprintf(stderr, "zycam grab: cannot create the directory %s\n", o.dir.c_str());
        return 1;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    if (int rc = applySettings(d, static_cast<int>(o.settings.size()), o.settings.data())) return rc;
    zy::Geometry g;
    try {
        g = d.geometry();
    } catch (const zy::Error &e) {
        return reportError(e);
    }

    g_interrupted = 0;
    auto previous_int = std::signal(SIGINT, onInterrupt);
    auto previous_term = std::signal(SIGTERM, onInterrupt);
    Counters c;
    int rc = 0;
    auto start = std::chrono::steady_clock::now();
    try {
        rc = stream(d, g, o, &c);
    } catch (const zy::Error &e) {
        rc = reportError(e);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outIsTerminal()) std::fputs("\n", out());

    std::fprintf(out(), "frames received    %u (%u saved in %s as %s)\n", c.received, c.saved, o.dir.c_str(),
                 o.format.c_str());
    std::fprintf(out(), "frames per second  %.1f\n", seconds > 0 ? c.received / seconds : 0.0);
    std::fprintf(out(), "incomplete frames  %u\n", c.incomplete);
    std::fprintf(out(), "lost / underrun    %.0f / %.0f\n", static_cast<double>(counter(d, "acquisition_frame_lost")),
                 static_cast<double>(counter(d, "acquisition_frame_underrun")));
    std::fprintf(out(), "time-outs          %u\n", c.timeouts);
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    if (g_interrupted) {
        std::fprintf(stderr, "zycam grab: interrupted\n");
        return kInterruptedExit;
    }
    if (rc == 0 && c.received < o.frames) rc = reportFailure("grab", ZY_STATUS_TIMEOUT);
    return rc;
}
