/*
 * Receives frames from a device into page-aligned buffers. Stream::open() builds a StreamState,
 * which registers two events, then announces and queues the buffers; next() waits on the events
 * and lends the filled slot to a Frame, and requeue() hands it back to the device. Stream forwards
 * to that state, which Frames share, so a frame's memory outlasts the closing of its stream. Where
 * both locks are needed, wait_mutex_ is taken before mutex_: the first covers a whole wait, the
 * second only short steps on slots and events.
 */
#include "zyclient/Stream.h"

#include <chrono>
#include <new>

#include "StreamState.h"
#include "zyclient/Error.h"

namespace zy {
namespace detail {
namespace {

// The aligned delete in the destructor must get the same alignment as the new in setUp().
constexpr std::align_val_t kPage{4096};
// Cut frames have their own event: the wait for complete ones is cut into slices to look at it.
constexpr uint32_t kSliceMs = 20;

}  // namespace

StreamState::StreamState(std::shared_ptr<DeviceCore> device, const StreamOptions &options, size_t buffer_bytes)
    : bytes(buffer_bytes), count(options.buffers), device_(std::move(device)) {}

StreamState::~StreamState() {
    // Buffers are revoked before their memory is freed, since the device may still be writing to
    // them until then.
    closeStream();
    for (Slot &s : slots_) ::operator delete(s.memory, kPage);
}

// Keeps the first failure: the exchange succeeds only while the status is still ZY_STATUS_OK, so
// closing can go on through later steps without hiding what went wrong first.
void StreamState::note(uint32_t status) noexcept {
    uint32_t none = ZY_STATUS_OK;
    if (status != ZY_STATUS_OK) close_status.compare_exchange_strong(none, status);
}

uint32_t StreamState::setUp(const char **context) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto fail = [context](uint32_t status, const char *what) {
        *context = what;
        return status;
    };
    {
        std::lock_guard<std::mutex> device_lock(device_->mutex);
        handle_ = device_->handle;
    }
    if (handle_ == nullptr) return fail(ZY_STATUS_BAD_ARGUMENT, "the device is closed");
    if (count == 0) return fail(ZY_STATUS_BAD_ARGUMENT, "a stream needs at least one buffer");
    // There must be room for pixels behind the header, and the size is passed on as an int32_t,
    // whose largest value is 0x7FFFFFFF.
    if (bytes <= kHeaderBytes || bytes > 0x7FFFFFFFu) return fail(ZY_STATUS_BAD_ARGUMENT, "buffer size");
    uint32_t status = zyRegisterEvent(handle_, ZY_EVENT_NEW_BUFFER, &complete_);
    if (status != ZY_STATUS_OK) return fail(status, "register event 1");
    // Each flag is set right after its registration succeeds, so closeStream() undoes just what
    // was done.
    complete_registered_ = true;
    if ((status = zyRegisterEvent(handle_, ZY_EVENT_TYPE_2, &cut_)) != ZY_STATUS_OK)
        return fail(status, "register event 2");
    cut_registered_ = true;
    slots_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Slot &s = slots_[i];
        s.memory = static_cast<uint8_t *>(::operator new(bytes, kPage, std::nothrow));
        if (s.memory == nullptr) return fail(ZY_STATUS_NO_MEMORY, "buffer");
        // The slot's index travels as the buffer's private pointer and comes back with the event,
        // which is how next() finds the slot.
        status = zyAnnounceBuffer(handle_, s.memory, static_cast<int32_t>(bytes),
                                  reinterpret_cast<void *>(static_cast<uintptr_t>(i)), &s.handle);
        if (status != ZY_STATUS_OK) return fail(status, "announce");
        if ((status = zyQueueBuffer(handle_, s.handle)) != ZY_STATUS_OK) return fail(status, "queue");
    }
    return ZY_STATUS_OK;
}

void StreamState::closeStream() noexcept {
    // The first call does the work; a later one returns at once, even if the first is still busy.
    if (closed_.exchange(true)) return;
    // Comes before wait_mutex_ is taken: a next() in progress holds that lock for its whole wait,
    // and without the wake-up an endless wait would block the close.
    kill();
    std::lock_guard<std::mutex> wait(wait_mutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr) return;
    if (started_) note(zyStopAcquisition(handle_));
    started_ = false;
    // The queue is the device's: a set-up refused before it announced a buffer leaves it alone, so a
    // stream already running keeps its buffers.
    bool announced = false;
    for (const Slot &s : slots_) announced = announced || s.handle != nullptr;
    if (announced) note(zyFlushQueue(handle_, 0));
    if (complete_registered_) note(zyEventKill(handle_, complete_));
    if (cut_registered_) note(zyEventKill(handle_, cut_));
    // Slots lent to a Frame are revoked as well, but their memory stays until the destructor, so
    // the Frame can still read it.
    for (Slot &s : slots_) {
        if (s.handle == nullptr) continue;
        void *memory = nullptr, *priv = nullptr;
        note(zyRevokeBuffer(handle_, s.handle, &memory, &priv));
        s.handle = nullptr;
    }
    if (complete_registered_) note(zyUnRegisterEvent(handle_, ZY_EVENT_NEW_BUFFER));
    if (cut_registered_) note(zyUnRegisterEvent(handle_, ZY_EVENT_TYPE_2));
    complete_registered_ = cut_registered_ = false;
    handle_ = nullptr;
}

void StreamState::kill() noexcept {
    // Set before the events are killed, because next() may be between two waits and would miss the
    // kill. If nobody is waiting, the following next() on an open stream returns
    // ZY_STATUS_WAIT_ABORTED once.
    kill_pending_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr) return;
    if (complete_registered_) zyEventKill(handle_, complete_);
    if (cut_registered_) zyEventKill(handle_, cut_);
}

uint32_t StreamState::start() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr || closed_) return ZY_STATUS_BAD_ARGUMENT;
    uint32_t status = zyStartAcquisition(handle_);
    if (status == ZY_STATUS_OK) started_ = true;
    return status;
}

uint32_t StreamState::stop() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ == nullptr || closed_) return ZY_STATUS_BAD_ARGUMENT;
    // Cleared whatever the device answers, so closeStream() does not stop the acquisition a second
    // time.
    started_ = false;
    return zyStopAcquisition(handle_);
}

bool StreamState::running() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
}

uint32_t StreamState::requeue(uint32_t slot) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // The held flag stops a buffer from being queued twice for one delivery.
    if (slot >= slots_.size() || !slots_[slot].held) return ZY_STATUS_BAD_ARGUMENT;
    slots_[slot].held = false;
    // After a close there is no queue to return to, so giving the slot back simply succeeds.
    if (handle_ == nullptr || closed_) return ZY_STATUS_OK;
    return zyQueueBuffer(handle_, slots_[slot].handle);
}

uint32_t StreamState::countLost(uint32_t number) noexcept {
    if (!numbered_) {
        numbered_ = true;
        first_number_ = number;
    }
    // Offsets from the first frame, modulo 2^32; one behind the newest is a cut frame delivered late.
    uint32_t offset = number - first_number_;
    // A difference of 2^31 or more counts as behind, so a late number does not move newest_, even
    // across the wrap to 0.
    if (offset > newest_ && offset - newest_ < 0x80000000u) newest_ = offset;
    ++received_;
    // Numbers 10, 11, 14 give offsets 0, 1, 4: newest_ is 4, three were received, so 2 are lost.
    // If 12 then arrives late, the count drops to 1. The test keeps the subtraction from wrapping
    // when more frames came than the offsets account for.
    lost_ = received_ <= newest_ ? newest_ + 1 - received_ : 0;
    return lost_;
}

uint32_t StreamState::lost() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

uint32_t StreamState::next(Frame &out, uint32_t timeout_ms) noexcept {
    // The caller's previous frame is given up first, even if this wait then brings none.
    out.release();
    std::lock_guard<std::mutex> wait(wait_mutex_);
    // closeStream() clears handle_ only under wait_mutex_, so it cannot change during this wait
    // although mutex_ is not held.
    if (closed_ || handle_ == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (kill_pending_.exchange(false)) return ZY_STATUS_WAIT_ABORTED;
        ZY_EVENT_DATA e{};
        uint32_t size = sizeof e;
        bool complete = false;
        // Polled without waiting; the time is spent on the complete event below.
        uint32_t status = zyEventGetData(handle_, cut_, &e, &size, 0);
        if (status == ZY_STATUS_TIMEOUT) {
            uint32_t slice = kSliceMs;
            if (timeout_ms != ZY_INFINITE) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // The last slice is shortened to the deadline: 50 ms is waited as about 20, 20 and
                // 10. A timeout of 0 polls each event once.
                if (left.count() < slice) slice = left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
            }
            size = sizeof e;
            status = zyEventGetData(handle_, complete_, &e, &size, slice);
            complete = true;
            if (status == ZY_STATUS_TIMEOUT) {
                if (timeout_ms != ZY_INFINITE && std::chrono::steady_clock::now() >= deadline) return status;
                continue;
            }
        }
        // This abort and the flag come from the same kill(); left set, the flag would abort the
        // following call too.
        if (status == ZY_STATUS_WAIT_ABORTED) kill_pending_ = false;
        if (status != ZY_STATUS_OK) return status;
        // Taken only after the wait, so requeue() and kill() can run while a thread waits for a
        // frame.
        std::lock_guard<std::mutex> lock(mutex_);
        uint32_t slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.pPrivate));
        // The index and the buffer handle must agree before the slot is lent out.
        if (slot >= slots_.size() || slots_[slot].handle != e.hBuffer) return ZY_STATUS_ERROR;
        Slot &s = slots_[slot];
        s.held = true;
        out.state_ = shared_from_this();
        out.slot_ = slot;
        out.memory_ = s.memory;
        out.header_ = readHeader(s.memory);
        out.header_.lost = countLost(out.header_.number);
        out.complete_ = complete;
        size_t room = bytes - kHeaderBytes;
        // The header may announce more than the buffer holds: a payload of 1000 with room for 800
        // gives 800 present.
        out.present_ = out.header_.payload_bytes < room ? out.header_.payload_bytes : room;
        return ZY_STATUS_OK;
    }
}

}  // namespace detail

Stream::Stream(Device &device, const StreamOptions &options) {
    const char *context = "";
    if (uint32_t status = open(device, options, this, &context)) throw Error(status, context);
}

uint32_t Stream::open(Device &device, const StreamOptions &options, Stream *out, const char **context) noexcept {
    const char *ignored = nullptr;
    if (context == nullptr) context = &ignored;
    size_t bytes = options.buffer_bytes;
    // With no size given, it is taken from the device's geometry at this moment, so a window
    // enlarged later is not allowed for.
    if (bytes == 0) {
        Geometry g;
        if (uint32_t status = device.geometry(&g)) {
            *context = "window";
            return status;
        }
        bytes = g.bufferBytes();
    }
    if (!device.core()) {
        *context = "the device is not open";
        return ZY_STATUS_BAD_ARGUMENT;
    }
    auto state = std::make_shared<detail::StreamState>(device.core(), options, bytes);
    if (uint32_t status = state->setUp(context)) {
        // Undoes a partial set-up; the caller gets the status of the step that failed, not that of
        // the clean-up.
        state->closeStream();
        return status;
    }
    device.core()->adopt(state);
    *out = Stream();
    out->state_ = std::move(state);
    return ZY_STATUS_OK;
}

Stream &Stream::operator=(Stream &&other) noexcept {
    // Without this test, moving a stream onto itself would close it.
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Stream::start() { check(start(std::nothrow), "start"); }

uint32_t Stream::start(const std::nothrow_t &) noexcept { return state_ ? state_->start() : ZY_STATUS_BAD_ARGUMENT; }

void Stream::stop() { check(state_ ? state_->stop() : ZY_STATUS_BAD_ARGUMENT, "stop"); }

bool Stream::running() const noexcept { return state_ && state_->running(); }

uint32_t Stream::next(Frame &out, uint32_t timeout_ms) noexcept {
    if (!state_) return ZY_STATUS_BAD_ARGUMENT;
    return state_->next(out, timeout_ms);
}

Frame Stream::next(uint32_t timeout_ms) {
    Frame f;
    check(next(f, timeout_ms), "wait for a frame");
    return f;
}

void Stream::kill() noexcept {
    if (state_) state_->kill();
}

// Returns the first failure met while closing; calling again repeats no work and reports the
// stored status.
uint32_t Stream::close() noexcept {
    if (!state_) return ZY_STATUS_OK;
    // The state stays until the destructor: a wait on another thread may still be reading it.
    state_->closeStream();
    return state_->close_status.load();
}

uint32_t Stream::lost() const noexcept { return state_ ? state_->lost() : 0; }

// Both sizes are fixed when the state is made, so they can still be asked after a close; without a
// state they are 0.
size_t Stream::bufferBytes() const noexcept { return state_ ? state_->bytes : 0; }
uint32_t Stream::bufferCount() const noexcept { return state_ ? state_->count : 0; }

}  // namespace zy
