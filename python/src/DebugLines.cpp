/*
 * Receives the library's text lines through a listener and passes them on by two routes: copies to
 * standard error or a capture list, and a queue that is handed to Python. Every route shares one
 * lock-guarded sink. The listener only stores lines and asks for a pending call, so it needs no
 * GIL. Delivery empties the queue under the lock and calls Python after letting go of it.
 */
#include "DebugLines.h"

#include <cstdio>
#include <mutex>

#include "zyemu.h"

namespace py = pybind11;

namespace zypy {
namespace {

// Limits the captured list and the queue separately. With 100000 lines queued, two more leave the
// queue as it is and make dropped 2.
constexpr size_t kMaxLines = 100000;

struct Sink {
    std::mutex lock;
    bool toStderr = false, capture = false;
    std::vector<std::string> captured;
    // For the logger: until the interpreter's exit, a pending call is asked for when lines wait.
    bool logging = true, scheduled = false;
    std::vector<std::string> queued;
    size_t dropped = 0;
};
Sink &sink() {
    static Sink *s = new Sink;  // kept past interpreter exit: library threads may still write
    return *s;
}

// Needs the GIL. The lock is not recursive, so it must be free before Python runs: a log handler
// that makes the library write a line would otherwise block in onDebugLine.
void deliver() {
    std::vector<std::string> lines;
    size_t dropped = 0;
    {
        Sink &s = sink();
        std::lock_guard<std::mutex> g(s.lock);
        lines.swap(s.queued);
        dropped = s.dropped;
        s.dropped = 0;
        s.scheduled = false;
    }
    if (lines.empty() && dropped == 0) return;
    py::list out;
    for (const std::string &l : lines)
        out.append(py::reinterpret_steal<py::str>(
            PyUnicode_DecodeLatin1(l.data(), static_cast<Py_ssize_t>(l.size()), nullptr)));
    py::module_::import("zyapi._log").attr("deliver")(out, dropped);
}

int deliverPending(void *) {
    try {
        deliver();
    } catch (py::error_already_set &e) {
        e.discard_as_unraisable("zyapi: delivering the library's diagnostic lines");
    } catch (...) {
    }
    // A pending call reports failure by a nonzero result with an exception set; no exception is
    // left set here.
    return 0;
}

void onDebugLine(void *, const char *line) {
    Sink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.toStderr) std::fputs(line, stderr);
    if (s.capture && s.captured.size() < kMaxLines) s.captured.emplace_back(line);
    if (!s.logging) return;
    if (s.queued.size() < kMaxLines)
        s.queued.emplace_back(line);
    else
        ++s.dropped;
    // Under the lock: once the exit has cleared `logging`, no call is asked for any more.
    if (!s.scheduled) s.scheduled = Py_AddPendingCall(deliverPending, nullptr) == 0;
}

}  // namespace

void listenToDebugLines() { zyemu_set_debug_listener(onDebugLine, nullptr); }

void setDebugCopies(bool toStderr, bool capture) {
    Sink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    s.toStderr = toStderr;
    s.capture = capture;
}

std::vector<std::string> takeCapturedLines() {
    std::vector<std::string> lines;
    Sink &s = sink();
    std::lock_guard<std::mutex> g(s.lock);
    // The swap leaves the list empty, so each line is returned once.
    lines.swap(s.captured);
    return lines;
}

void bindLog(py::module_ &m) {
    m.def("deliver_log", &deliver, "Hands the diagnostic lines waiting to the \"zyapi\" logger now");
    m.def("stop_log", [] {
        Sink &s = sink();
        std::lock_guard<std::mutex> g(s.lock);
        s.logging = false;
        s.queued.clear();
    });
    py::module_::import("atexit").attr("register")(m.attr("stop_log"));
    listenToDebugLines();
}

}  // namespace zypy
