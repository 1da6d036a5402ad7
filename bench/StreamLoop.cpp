/*
 * Wraps the camera API's status calls so that benchmarks can chain them and stop at the first
 * failure, which is printed. The StreamLoop constructor leaves its outcome in ready_, start()
 * refuses to run without it, and run() then pulls frames through next(). The device handle is
 * borrowed: it must stay open until the loop is destroyed, because the destructor still calls the
 * API with it.
 */
#include "StreamLoop.h"

#include <chrono>
#include <cstdio>

#include "Portable.h"

namespace bench {

namespace {
constexpr uint32_t kPage = 4096;
}

bool ok(const char *who, const char *what, uint32_t status) {
    if (status != ZY_STATUS_OK) std::fprintf(stderr, "%s: %s: status %u\n", who, what, static_cast<unsigned>(status));
    return status == ZY_STATUS_OK;
}

HANDLE openCamera(const char *who, uint32_t index, double *open_ms) {
    uint32_t count = 0;
    HANDLE dev = nullptr;
    // An index past the last camera returns null without a message; open_ms is written only after
    // a successful open.
    if (!ok(who, "count", zyGetNumberDevices(&count)) || count <= index) return nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    if (!ok(who, "open", zyOpenDevice(index, ZY_OPEN_BY_INDEX, &dev))) return nullptr;
    if (open_ms) *open_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return dev;
}

bool setWindow(const char *who, HANDLE dev, uint32_t width, uint32_t height) {
    return ok(who, "width", zySetParamInt(dev, "width", static_cast<int32_t>(width))) &&
           ok(who, "height", zySetParamInt(dev, "height", static_cast<int32_t>(height)));
}

uint32_t bufferBytes(size_t payload) {
    // Rounds up to a whole page: a sum of 4096 stays 4096, 4097 becomes 8192.
    return static_cast<uint32_t>((ZY_IMAGE_HEADER_SIZE + payload + kPage - 1) / kPage * kPage);
}

StreamLoop::StreamLoop(const char *who, HANDLE dev, uint32_t buffers, uint32_t bytes)
    : who_(who), dev_(dev), memory_(buffers, nullptr), handles_(buffers, nullptr) {
    ready_ = ok(who_, "register", zyRegisterEvent(dev_, ZY_EVENT_NEW_BUFFER, &event_));
    // Stops at the first failure, leaving later entries null for the destructor to skip.
    for (uint32_t i = 0; i < buffers && ready_; ++i) {
        memory_[i] = port::alignedAlloc(kPage, bytes);
        // The block's own address is also the private pointer, which next() reads back as the
        // frame's memory.
        ready_ = memory_[i] &&
                 ok(who_, "announce",
                    zyAnnounceBuffer(dev_, memory_[i], static_cast<int32_t>(bytes), memory_[i], &handles_[i])) &&
                 ok(who_, "queue", zyQueueBuffer(dev_, handles_[i]));
    }
}

StreamLoop::~StreamLoop() {
    stop();
    zyFlushQueue(dev_, 0);
    if (event_) zyEventKill(dev_, event_);
    for (size_t i = 0; i < handles_.size(); ++i) {
        void *m = nullptr, *p = nullptr;
        // Revoked before its memory is freed, so the driver never holds a freed block.
        if (handles_[i]) zyRevokeBuffer(dev_, handles_[i], &m, &p);
        if (memory_[i]) port::alignedFree(memory_[i]);
    }
    if (event_) zyUnRegisterEvent(dev_, ZY_EVENT_NEW_BUFFER);
}

bool StreamLoop::start() {
    started_ = ready_ && ok(who_, "start", zyStartAcquisition(dev_));
    return started_;
}

void StreamLoop::stop() {
    // The flag makes a second stop, such as the destructor's, do nothing.
    if (started_) zyStopAcquisition(dev_);
    started_ = false;
}

bool StreamLoop::next(Frame *f, uint32_t timeout_ms) {
    ZY_EVENT_DATA ev{};
    uint32_t size = sizeof ev;
    if (!ok(who_, "event", zyEventGetData(dev_, event_, &ev, &size, timeout_ms))) return false;
    f->buffer = ev.hBuffer;
    f->memory = static_cast<uint8_t *>(ev.pPrivate);
    return true;
}

}  // namespace bench
