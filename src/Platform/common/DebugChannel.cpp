// The debugger output channel's listener, one for the process on every system:
// delivery and detaching share one lock, so lines arrive whole and a detached
// listener is never called again.
#include <mutex>

#include "../Platform.h"

namespace plat {
namespace {

struct Channel {
    std::recursive_mutex lock;  // recursive: a listener may detach itself
    DebugListener fn = nullptr;
    void *ctx = nullptr;
};

Channel &channel() {
    static Channel *c = new Channel;  // never destroyed: detached threads may log late
    return *c;
}

// A line written by the listener itself is dropped rather than recursing.
thread_local bool t_delivering = false;
struct Delivering {
    Delivering() { t_delivering = true; }
    ~Delivering() { t_delivering = false; }
};

}  // namespace

void deliverDebugLine(const char *line) {
    if (line == nullptr || t_delivering) return;
    Channel &c = channel();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (c.fn == nullptr) return;
    Delivering mark;
    c.fn(c.ctx, line);
}

void setDebugListener(DebugListener fn, void *ctx) {
    Channel &c = channel();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    c.fn = fn;
    c.ctx = fn ? ctx : nullptr;
}

}  // namespace plat
