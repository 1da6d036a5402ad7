// The streaming harness of the benchmarks, on the public API: one camera's
// new-buffer event and its buffers announced and queued, each frame's buffer
// queued again once the caller has looked at it, everything released after.
// What each benchmark counts (wall clock and board stamps, frame numbers, the
// lost-frame metadata) stays in it on purpose: they measure different things.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zyApi.h"

namespace bench {

// False, with "<who>: <what>: status N" on standard error, when status is not OK.
bool ok(const char *who, const char *what, uint32_t status);

// Camera `index` by index, after the device count; null when there is none. `open_ms`: the open's own time.
HANDLE openCamera(const char *who, uint32_t index, double *open_ms = nullptr);
inline HANDLE openFirstCamera(const char *who, double *open_ms = nullptr) { return openCamera(who, 0, open_ms); }

bool setWindow(const char *who, HANDLE dev, uint32_t width, uint32_t height);

// A buffer for `payload` bytes of pixels: the image header and the payload, in whole pages.
uint32_t bufferBytes(size_t payload);

struct Frame {
    void *buffer = nullptr;     // the handle to queue again
    uint8_t *memory = nullptr;  // the buffer itself, its image header first
};

class StreamLoop {
public:
    // Registers the event, then announces and queues `buffers` buffers of `bytes` each.
    StreamLoop(const char *who, HANDLE dev, uint32_t buffers, uint32_t bytes);
    // Stops, flushes, kills the event's wait, revokes and frees the buffers, unregisters.
    ~StreamLoop();
    StreamLoop(const StreamLoop &) = delete;
    StreamLoop &operator=(const StreamLoop &) = delete;

    bool ready() const { return ready_; }
    bool start();
    void stop();
    // Takes frames until `each(frame)` returns false; each frame's buffer is queued again after
    // `each` has seen it. False when a call fails.
    template <class Each>
    bool run(uint32_t timeout_ms, Each &&each) {
        for (;;) {
            Frame f;
            if (!next(&f, timeout_ms)) return false;
            const bool more = each(static_cast<const Frame &>(f));
            if (!ok(who_, "requeue", zyQueueBuffer(dev_, f.buffer))) return false;
            if (!more) return true;
        }
    }

private:
    bool next(Frame *f, uint32_t timeout_ms);

    const char *who_;
    HANDLE dev_;
    void *event_ = nullptr;
    std::vector<void *> memory_, handles_;
    bool ready_ = false, started_ = false;
};

}  // namespace bench
