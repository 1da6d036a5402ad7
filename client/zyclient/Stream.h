// Streaming on an open device: buffers announced and queued, events taken, all of it undone in
// order (stop, flush, kill, revoke, unregister) by close() or the destructor, on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "zyclient/Device.h"
#include "zyclient/Frame.h"

namespace zy {

struct StreamOptions {
    uint32_t buffers = 8;     // at most 255
    size_t buffer_bytes = 0;  // 0: from the device's geometry()
};

class Stream {
public:
    Stream() = default;
    // Registers events 1 and 2, allocates, announces and queues the buffers; throws Error.
    explicit Stream(Device &device, const StreamOptions &options = {});
    // The same without throwing: 0 with *out replaced, else the status and what failed in *context.
    static uint32_t open(Device &device, const StreamOptions &options, Stream *out,
                         const char **context = nullptr) noexcept;
    Stream(Stream &&) noexcept = default;
    Stream &operator=(Stream &&other) noexcept;
    ~Stream() { close(); }

    void start();
    uint32_t start(const std::nothrow_t &) noexcept;  // the status
    void stop();
    bool running() const noexcept;

    // The next frame, complete or cut. Status 10 when timeout_ms ran out (ZY_INFINITE waits until a
    // frame or kill()), 113 after kill(), 11 once closed. The noexcept form returns the status.
    uint32_t next(Frame &out, uint32_t timeout_ms) noexcept;
    Frame next(uint32_t timeout_ms);

    // Ends the wait in progress, or else the next one, with 113. Any thread, any time.
    void kill() noexcept;
    // Teardown; the first failing status of it, or 0. Frames still held then throw on access.
    uint32_t close() noexcept;

    // Frames lost in this stream up to the last frame taken: numbers missing since its first frame.
    uint32_t lost() const noexcept;
    size_t bufferBytes() const noexcept;
    uint32_t bufferCount() const noexcept;

private:
    std::shared_ptr<detail::StreamState> state_;
};

}  // namespace zy
