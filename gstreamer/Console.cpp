#include "Console.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "Debug.h"

#define GST_CAT_DEFAULT zy_src_debug

namespace zysrc {
namespace {

// The C stream is swapped, not file descriptor 1: a sink writing to descriptor 1 from another thread
// keeps it. The swap is process-wide, so captures nest and overlap: the first swaps, the last restores.
std::mutex lock;
int captures = 0;
FILE *saved = nullptr;
std::mutex line_lock;
std::string line;
thread_local GstObject *owner = nullptr;

void emitLine() {
    if (line.empty()) return;
    GST_CAT_INFO_OBJECT(zy_src_debug, owner, "library: %s", line.c_str());
    line.clear();
}

ssize_t writeNotice(void *, const char *buf, size_t size) {
    std::lock_guard<std::mutex> g(line_lock);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n' || buf[i] == '\r')
            emitLine();
        else
            line += buf[i];
    }
    return static_cast<ssize_t>(size);
}

// Never closed: a thread of the library may still be inside a printf on it after the last capture.
FILE *noticeStream() {
    static FILE *stream = [] {
        cookie_io_functions_t io{nullptr, writeNotice, nullptr, nullptr};
        FILE *f = fopencookie(nullptr, "w", io);
        if (f) setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }();
    return stream;
}

}  // namespace

ConsoleCapture::ConsoleCapture(GstObject *who) noexcept : previous_(owner) {
    owner = who;
    std::lock_guard<std::mutex> g(lock);
    if (captures++ > 0) return;
    FILE *notices = noticeStream();
    if (!notices) return;
    std::fflush(stdout);
    saved = stdout;
    stdout = notices;
}

ConsoleCapture::~ConsoleCapture() {
    {
        std::lock_guard<std::mutex> g(lock);
        if (--captures == 0 && saved) {
            stdout = saved;
            saved = nullptr;
            std::lock_guard<std::mutex> l(line_lock);
            emitLine();  // a notice without its line end, the training's dots
        }
    }
    owner = previous_;
}

}  // namespace zysrc
