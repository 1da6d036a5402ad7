// zycam grab: stream frames and save them.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "FrameWriter.h"
#include "Image.h"
#include "Output.h"
#include "Portable.h"
#include "Status.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace {

// What the command line leaves unset keeps the values here. After parseOptions succeeds the three
// numbers are at least 1, buffers is at most 255 and dir is not empty.
struct GrabOptions {
    uint32_t frames = 10;
    std::string dir = "frames";
    std::string format = "png";
    uint32_t buffers = 8;
    uint32_t timeout_ms = 5000;
    // Pointers into argv, not copies, kept in the order given because applySettings applies them
    // in that order.
    std::vector<char *> settings;
};

// A signal handler may portably write only a type like this one. The stream loop, FrameWriter::add
// and FrameWriter::finish poll it.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) { g_interrupted = 1; }

// The wait for a frame is cut into slices this long so that an interruption is seen soon.
constexpr uint32_t kSliceMs = 100;
// The shell convention of 128 plus the signal number, 2 for SIGINT; a SIGTERM ends with the same
// code.
constexpr int kInterruptedExit = 130;

// Accepts decimal numbers from 1 to 4294967295 and leaves *out untouched on failure, so a default
// survives a bad value.
bool parseU32(const char *text, uint32_t *out) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // Text without digits leaves end at text, and "12x" leaves it at the x. strtoull would wrap
    // "-1" instead of refusing it, hence the look at the sign; on overflow it returns its maximum,
    // which the range test rejects.
    if (end == text || *end != '\0' || text[0] == '-' || v == 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Returns 0, or 2 after printing what is wrong. When an option is repeated the last one wins,
// while settings add up.
int parseOptions(int argc, char **argv, GrabOptions *o) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        bool takes_value = a == "-n" || a == "--buffers" || a == "--timeout" || a == "-o" || a == "--format";
        // Checked once for all options with a value, so that each ++i below stays inside argv.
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
            // Only the equals sign is looked for here; applySettings parses the text once the
            // camera is open.
            o->settings.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "zycam grab: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (o->buffers > 255) o->buffers = 255;
    return 0;
}

// received plus incomplete is what counts towards the frames asked for. counted tells that lost
// and underrun have been read, so that a later reading does not replace them.
struct Counters {
    uint32_t received = 0, incomplete = 0, timeouts = 0, saved = 0;
    float lost = 0, underrun = 0;
    bool counted = false;
};

// Redraws one line by returning to its start and leaves it without a newline, so whatever prints
// next has to end it first. total must not be 0, which parseU32 ensures.
void progress(uint32_t done, uint32_t total) {
    if (!outIsTerminal()) return;
    const int width = 30;
    // 5 of 10 frames give 5 * 30 / 10 = 15 marks and 15 blanks. The product is taken in 64 bits
    // because a large frame count times 30 would not fit in 32.
    int filled = static_cast<int>(static_cast<uint64_t>(done) * width / total);
    std::fprintf(out(), "\r[%.*s%*s] %u/%u", filled, "##############################", width - filled, "", done, total);
    std::fflush(out());
}

// Called from several writer threads at once: it works on its own frame and only reads the
// options, so it needs no lock.
bool saveFrame(const CapturedFrame &f, const GrabOptions &o, std::string *reason) {
    char name[64];
    // Frame 7 becomes /frame_0007.png; from 10000 on the number simply grows wider.
    std::snprintf(name, sizeof name, "/frame_%04u.%s", f.number, o.format.c_str());
    std::string path = o.dir + name;
    // Raw needs no decoding, so it is written before the checks on the image and even an empty
    // payload gives a file.
    if (o.format == "raw") return saveRaw(f.payload.data(), f.payload.size(), path, reason);
    if (f.payload.empty()) {
        *reason = "the frame holds no image data";
        return false;
    }
    GreyImage img;
    if (!decodePayload(f.payload.data(), f.payload.size(), f.width, f.height, f.bits, &img)) {
        char text[160];
        std::snprintf(text, sizeof text, "cannot decode %ux%u at %u bits from %zu bytes", f.width, f.height, f.bits,
                      f.payload.size());
        *reason = text;
        return false;
    }
    return o.format == "png" ? savePng(img, path, reason) : savePgm(img, path, reason);
}

// The frames waiting for the writer may take this much memory before the stream waits for it,
// and the writer this long for one frame before grab gives up on it.
constexpr size_t kWriterBudgetBytes = size_t(512) << 20;
constexpr uint32_t kWriterStallMs = 30000;

// hardware_concurrency may return 0 when it cannot tell, which becomes 1 thread; 16 cores give 4.
unsigned writerThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

// True when a frame was not saved, after saying which and why.
bool reportUnsaved(const FrameWriter &w) {
    uint32_t frame = 0;
    std::string reason;
    if (!w.failed(&frame, &reason)) return false;
    // Ends the line of the progress bar, so that the message starts on its own.
    if (outIsTerminal()) std::fputs("\n", out());
    std::fprintf(stderr, "zycam grab: frame %u not saved: %s\n", frame, reason.c_str());
    return true;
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

// Lost: the frames this stream missed (the camera's own counter runs on from its first start).
// Underrun: the camera's counter, which counts on until the device closes, and every frame after the
// stream's close flushed its queue would count: both are read as the stream ends, before its close.
void readCounters(zy::Device &d, const zy::Stream *s, Counters *c) {
    c->lost = s != nullptr ? static_cast<float>(s->lost()) : 0.0f;
    c->underrun = counter(d, "acquisition_frame_underrun");
    c->counted = true;
}

struct CountersAtEnd {
    zy::Device &d;
    const zy::Stream &s;
    Counters *c;
    ~CountersAtEnd() {
        if (!c->counted) readCounters(d, &s, c);
    }
};

// Streams until the count is reached, three time-outs pass, a frame cannot be saved or a signal
// comes. Each frame is copied out and its buffer given back at once; the writer saves the copies.
int stream(zy::Device &d, const zy::Geometry &g, const GrabOptions &o, Counters *c, FrameWriter *w) {
    zy::Stream s(d, {o.buffers, g.bufferBytes()});
    CountersAtEnd at_end{d, s, c};
    s.start();
    uint32_t waited = 0;
    bool writing = true;
    while (writing && c->received + c->incomplete < o.frames && !g_interrupted) {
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
            const zy::FrameHeader &h = f.header();
            CapturedFrame copy;
            copy.number = c->received;
            copy.width = h.width;
            copy.height = h.height;
            copy.bits = h.bits_per_pixel;
            copy.payload = w->spare();
            copy.payload.assign(f.payload(), f.payload() + f.payloadSize());
            f.release();
            writing = w->add(std::move(copy), kWriterStallMs, [] { return g_interrupted != 0; });
        }
        progress(c->received + c->incomplete, o.frames);
    }
    readCounters(d, &s, c);
    uint32_t status = s.close();
    return status == ZY_STATUS_OK ? 0 : reportFailure("stop", status);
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
    double seconds = 0;
    {
        FrameWriter writer([&o](const CapturedFrame &f, std::string *reason) { return saveFrame(f, o, reason); },
                           kWriterBudgetBytes, writerThreads());
        try {
            rc = stream(d, g, o, &c, &writer);
        } catch (const zy::Error &e) {
            rc = reportError(e);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!c.counted) readCounters(d, nullptr, &c);  // the stream could not be made
        // What was received is saved, unless a signal asks to stop.
        writer.finish([] { return g_interrupted != 0; });
        c.saved = writer.saved();
        if (reportUnsaved(writer) && rc == 0) rc = 1;
    }
    if (outIsTerminal()) std::fputs("\n", out());

    std::fprintf(out(), "frames received    %u (%u saved in %s as %s)\n", c.received, c.saved, o.dir.c_str(),
                 o.format.c_str());
    std::fprintf(out(), "frames per second  %.1f\n", seconds > 0 ? c.received / seconds : 0.0);
    std::fprintf(out(), "incomplete frames  %u\n", c.incomplete);
    std::fprintf(out(), "lost / underrun    %.0f / %.0f\n", static_cast<double>(c.lost),
                 static_cast<double>(c.underrun));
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
