// Completions into events: the worker's round, the two event objects and their rings.
#include <chrono>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "Base/zyApiLog.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "Platform/Platform.h"

namespace {

constexpr uint32_t kPendingMask = 0x1FF80u;
constexpr uint32_t kPendingShift = 7;
constexpr uint32_t kIndexMask = 0x3FFu;
constexpr uint32_t kTypeTwoBit = 1u << 26;
// An event lock is held only for a few copies (1 ms in a kill), so a take that
// lasts this long means something is stuck: the caller gives up with 10.
constexpr uint32_t kLockWaitMs = 1000;
// With no notification event to wait on, a round sleeps at most this long instead of spinning.
constexpr uint32_t kNoEventPaceMs = 200;

// An unregistration waits this long for the operations inside the object to leave;
// woken waits and lock holders leave within milliseconds.
constexpr uint32_t kDrainLooks = 5000;  // x 1 ms

DAL_PCIe_Event *eventFor(dalctx *ctx, uint32_t type) {
    if (type != 1 && type != 2) return nullptr;
    return &ctx->data->events[type - 1];
}

// The object behind an event handle when it is one of this device's.
DAL_PCIe_Event *eventOf(dalctx *ctx, void *hEvent) {
    for (DAL_PCIe_Event &ev : ctx->data->events)
        if (hEvent == &ev) return &ev;
    return nullptr;
}

// An operation inside a registered event object. It counts itself in before it
// looks at the state, and the unregistration changes the state before it looks at
// the count (both sequentially consistent): either the operation sees the object
// unregistered and touches nothing, or the unregistration waits for it to leave.
using EventCount = std::atomic<uint32_t> DAL_PCIe_Event::*;

DAL_PCIe_Event *enterEvent(DAL_PCIe_Event *ev, EventCount count) {
    if (ev == nullptr) return nullptr;
    (ev->*count).fetch_add(1);
    if (ev->registered.load() == kDalEventRegistered && (ev->type == 1 || ev->type == 2)) return ev;
    (ev->*count).fetch_sub(1);
    return nullptr;
}

class EventUse {
public:
    explicit EventUse(DAL_PCIe_Event *ev, EventCount count = &DAL_PCIe_Event::users)
        : ev_(enterEvent(ev, count)), count_(count) {}
    ~EventUse() {
        if (ev_ != nullptr) (ev_->*count_).fetch_sub(1);
    }
    EventUse(const EventUse &) = delete;
    EventUse &operator=(const EventUse &) = delete;
    DAL_PCIe_Event *operator->() const { return ev_; }
    DAL_PCIe_Event &operator*() const { return *ev_; }
    explicit operator bool() const { return ev_ != nullptr; }

private:
    DAL_PCIe_Event *ev_;
    EventCount count_;
};

bool inUse(const DAL_PCIe_Event &ev) { return ev.users.load() != 0 || ev.worker_users.load() != 0; }

bool lockEvent(DAL_PCIe_Event &ev) { return plat::waitForSingleObject(ev.hMutex, kLockWaitMs) == plat::kWaitObject0; }
void unlockEvent(DAL_PCIe_Event &ev) { plat::releaseMutex(ev.hMutex); }

// Removes the ring's entries naming rec, keeping the others in order.
void dropEntriesOf(DAL_PCIe_Event &ev, const DAL_PCIe_Buffer *rec) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ev.num_in_queue; ++i) {
        const DAL_PCIe_EventEntry entry = ev.ring[(ev.read_index + i) % kDalEventRingSize];
        if (entry.hBuffer == rec) continue;
        ev.ring[(ev.read_index + kept) % kDalEventRingSize] = entry;
        ++kept;
    }
    if (kept == ev.num_in_queue) return;
    zyApiLog("RevokeBuffer_PCIe_PLDA %u waiting event(s) of the revoked buffer dropped\n", ev.num_in_queue - kept);
    ev.num_in_queue = kept;
    ev.write_index = (ev.read_index + kept) % kDalEventRingSize;
    if (kept == 0) plat::resetEvent(ev.hDataEvent);
}

// True when the entry went in; the caller signals the data event.
bool pushEntry(DAL_PCIe_Event &ev, DAL_PCIe_Buffer *record) {
    // A full ring keeps its unread entries; the newcomer is dropped and counted.
    if (ev.num_in_queue >= kDalEventRingSize) {
        ++ev.num_dropped;
        zyApiLog("ProcessDeviceEvents_PCIe_PLDA event ring %u full, completion dropped (%u)\n", ev.type,
                 ev.num_dropped);
        return false;
    }
    ++ev.num_in_queue;
    ++ev.num_fired;
    ev.ring[ev.write_index] = DAL_PCIe_EventEntry{record, record->pPrivate};
    ev.write_index = (ev.write_index + 1) % kDalEventRingSize;
    return true;
}

void endWaits(DAL_PCIe_Event *object) {
    EventUse ev(object);
    if (!ev) return;
    uint32_t none = ZY_STATUS_OK;
    ev->end_status.compare_exchange_strong(none, ZY_STATUS_WAIT_ABORTED);
    plat::setEvent(ev->hEndEvent);
}

// A round reads this many completions from the FIFO, then hands them over. The
// completions of one event among them go into its ring under one hold of its
// lock, each still signalled once: taken and given back per completion, the
// lock and the ring's counters moved between the worker's and the reader's
// cores for every one of them. Few enough that the first of a burst waits only
// a few register reads.
constexpr uint32_t kReadAhead = 8;

uint32_t slotOf(uint32_t word) { return (word & kTypeTwoBit) ? 1 : 0; }

// Reads up to `wanted` completion words; stops at a failed read.
uint32_t readCompletions(dalctx *ctx, uint32_t wanted, uint32_t *words) {
    uint32_t got = 0;
    while (got < wanted && GetReg_PCIe_PLDA(ctx, FPGA_REG_DMA_COMPLETION, &words[got]) == ZY_STATUS_OK) ++got;
    return got;
}

uint32_t handOver(dalctx *ctx, const uint32_t *words, uint32_t count);

}  // namespace

uint32_t ProcessDeviceEvents_PCIe_PLDA(dalctx *ctx, uint32_t timeout_ms) {
    DAL_PCIe_Data *data = ctx->data;
    const uint32_t woke = plat::waitForSingleObject(data->hKernelEvent, timeout_ms);
    if (woke == plat::kWaitTimeout) return ZY_STATUS_TIMEOUT;
    if (woke != plat::kWaitObject0) {
        plat::sleepMs(timeout_ms < kNoEventPaceMs ? timeout_ms : kNoEventPaceMs);
        return ZY_STATUS_TIMEOUT;
    }

    uint32_t status = 0;
    if (GetReg_PCIe_PLDA(ctx, FPGA_REG_DMA_STATUS, &status) != ZY_STATUS_OK) return ZY_STATUS_OK;
    // Every completion the status counts is taken in this round, without a
    // status read before each: the FIFO holds at least that many.
    uint32_t words[kReadAhead];
    for (uint32_t pending = (status & kPendingMask) >> kPendingShift; pending > 0;) {
        const uint32_t wanted = pending < kReadAhead ? pending : kReadAhead;
        data->words_in_hand.fetch_add(wanted);
        const uint32_t got = readCompletions(ctx, wanted, words);
        const uint32_t result = handOver(ctx, words, got);
        data->words_in_hand.fetch_sub(wanted);
        if (result != ZY_STATUS_OK || got < wanted) return result;
        pending -= got;
    }
    return ZY_STATUS_OK;
}

void WakeDeviceEvents_PCIe_PLDA(dalctx *ctx) {
    if (ctx->data != nullptr && ctx->data->hKernelEvent != nullptr) plat::setEvent(ctx->data->hKernelEvent);
}

// The FIFO is read before the words in hand: a word the worker took out before
// the FIFO read empty was counted in hand before it was taken, until it is in a ring.
uint32_t WaitDeviceEventsHandedOver_PCIe_PLDA(dalctx *ctx, uint32_t timeout_ms) {
    DAL_PCIe_Data *data = ctx->data;
    // Without the driver's notification the worker takes nothing: nothing to wait for.
    if (data == nullptr || data->hKernelEvent == nullptr) return ZY_STATUS_OK;
    for (uint32_t looked = 0;; ++looked) {
        uint32_t status = 0;
        if (GetReg_PCIe_PLDA(ctx, FPGA_REG_DMA_STATUS, &status) != ZY_STATUS_OK) return ZY_STATUS_OK;
        if ((status & kPendingMask) == 0 && data->words_in_hand.load() == 0) return ZY_STATUS_OK;
        if (looked >= timeout_ms) break;
        plat::sleepMs(1);
    }
    zyApiLog("FlushQueue_PCIe_PLDA completions not handed over within %u ms\n", timeout_ms);
    return ZY_STATUS_TIMEOUT;
}

namespace {

// The valid ones among words of one event into its ring: the count put in.
uint32_t pushCompletions(DAL_PCIe_Data *data, DAL_PCIe_Event &ev, const uint32_t *words, uint32_t count) {
    std::lock_guard<std::mutex> guard(data->records_lock);
    uint32_t pushed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = words[i] & kIndexMask;
        if (index >= kDalBufferCount) continue;
        DAL_PCIe_Buffer *record = &data->buffers[index];
        if (!record->in_use) {
            ++data->bad_completions;
            zyApiLog("ProcessDeviceEvents_PCIe_PLDA completion for a revoked buffer (%u) dropped\n", index);
        } else if (pushEntry(ev, record)) {
            ++pushed;
        }
    }
    return pushed;
}

// Completions of one event (slot) into its ring. A lock that cannot be had drops them.
uint32_t handOverRun(dalctx *ctx, uint32_t slot, const uint32_t *words, uint32_t count) {
    DAL_PCIe_Data *data = ctx->data;
    EventUse ev(&data->events[slot], &DAL_PCIe_Event::worker_users);
    if (!ev) return ZY_STATUS_OK;
    if (!lockEvent(*ev)) {
        for (uint32_t i = 0; i < count; ++i)
            zyApiLog("ProcessDeviceEvents_PCIe_PLDA event %u not available, completion dropped\n", slot + 1);
        return ZY_STATUS_TIMEOUT;
    }
    const uint32_t pushed = pushCompletions(data, *ev, words, count);
    unlockEvent(*ev);
    // Signalled once the lock is free, so the woken reader does not wait for it;
    // a reader that meanwhile took the entry finds the ring empty and waits again.
    for (uint32_t i = 0; i < pushed; ++i) plat::setEvent(ev->hDataEvent);
    return ZY_STATUS_OK;
}

// The words read in one round, in order, each run of one event's at a time.
// After a lock that could not be had the rest is dropped too: it is out of the FIFO.
uint32_t handOver(dalctx *ctx, const uint32_t *words, uint32_t count) {
    DAL_PCIe_Data *data = ctx->data;
    // The camera has given the buffers back, whether or not anyone takes their
    // events; released before the events are out, so their reader may queue them again.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = words[i] & kIndexMask;
        if (index < kDalBufferCount) {
            data->buffers[index].held.store(0);
            continue;
        }
        ++data->bad_completions;
        zyApiLog("ProcessDeviceEvents_PCIe_PLDA completion for no buffer record (%u) dropped\n", index);
    }
    uint32_t result = ZY_STATUS_OK;
    for (uint32_t first = 0; first < count;) {
        const uint32_t slot = slotOf(words[first]);
        uint32_t end = first + 1;
        while (end < count && slotOf(words[end]) == slot) ++end;
        if (result == ZY_STATUS_OK) {
            result = handOverRun(ctx, slot, words + first, end - first);
        } else {
            for (uint32_t i = first; i < end; ++i)
                zyApiLog("ProcessDeviceEvents_PCIe_PLDA round ended, completion for event %u dropped\n", slot + 1);
        }
        first = end;
    }
    return result;
}

}  // namespace

uint32_t RegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type, void **phEvent) {
    DAL_PCIe_Event *ev = eventFor(ctx, event_type);
    if (ev == nullptr) return ZY_STATUS_NOT_IMPLEMENTED;
    if (phEvent == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    // Registered, or an unregistration not yet finished: the first registration stands.
    uint8_t state = kDalEventFree;
    if (!ev->registered.compare_exchange_strong(state, kDalEventChanging)) return ZY_STATUS_ALREADY_REGISTERED;
    HANDLE data_event = plat::createEvent(false, false);
    HANDLE kill_event = plat::createEvent(false, false);
    HANDLE end_event = plat::createEvent(true, false);
    HANDLE mutex = plat::createMutex(false);
    if (data_event == nullptr || kill_event == nullptr || end_event == nullptr || mutex == nullptr) {
        for (HANDLE h : {data_event, kill_event, end_event, mutex})
            if (h != nullptr) plat::closeHandle(h);
        ev->registered.store(kDalEventFree);
        return ZY_STATUS_ERROR;
    }
    ev->hDataEvent = data_event;
    ev->hKillEvent = kill_event;
    ev->hEndEvent = end_event;
    ev->hMutex = mutex;
    ev->end_status.store(ZY_STATUS_OK);
    ev->num_in_queue = 0;
    ev->num_fired = 0;
    ev->num_dropped = 0;
    ev->read_index = 0;
    ev->write_index = 0;
    ev->type = event_type;
    ev->registered.store(kDalEventRegistered);
    *phEvent = ev;
    // A registration that a close overtook: its waits end like all others.
    if (ctx->data->waits_ended.load()) endWaits(ev);
    return ZY_STATUS_OK;
}

// Waits on the object end with 1: what any call on the handle now returns. An
// end already set by the close keeps its 113.
uint32_t UnRegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type) {
    DAL_PCIe_Event *ev = eventFor(ctx, event_type);
    if (ev == nullptr) return ZY_STATUS_OK;
    uint8_t state = kDalEventRegistered;
    if (!ev->registered.compare_exchange_strong(state, kDalEventChanging)) return ZY_STATUS_OK;
    uint32_t none = ZY_STATUS_OK;
    ev->end_status.compare_exchange_strong(none, ZY_STATUS_ERROR);
    plat::setEvent(ev->hEndEvent);
    uint32_t looks = 0;
    while (inUse(*ev) && looks++ < kDrainLooks) plat::sleepMs(1);
    if (inUse(*ev)) {
        // Closing a handle something still waits on would hand it a stranger's object.
        zyApiLog("UnRegisterEvent_PCIe_PLDA event %u still in use, its handles are kept\n", event_type);
    } else {
        for (HANDLE h : {ev->hDataEvent, ev->hKillEvent, ev->hEndEvent, ev->hMutex}) plat::closeHandle(h);
        ev->hDataEvent = ev->hKillEvent = ev->hEndEvent = ev->hMutex = nullptr;
    }
    ev->registered.store(kDalEventFree);
    return ZY_STATUS_OK;
}

uint32_t EndWaits_PCIe_PLDA(dalctx *ctx) {
    ctx->data->waits_ended.store(true);
    for (DAL_PCIe_Event &object : ctx->data->events) endWaits(&object);
    return ZY_STATUS_OK;
}

// Lock order: event 1, event 2, then the records, as the worker takes one event then the records.
DAL_PCIe_RecordChange::DAL_PCIe_RecordChange(dalctx *ctx) : ctx_(ctx) {
    for (int i = 0; i < 2; ++i) {
        DAL_PCIe_Event *ev = enterEvent(&ctx->data->events[i], &DAL_PCIe_Event::users);
        if (ev == nullptr) continue;
        events_[i] = ev;
        locked_[i] = lockEvent(*ev);
        if (!locked_[i]) return;
    }
}

DAL_PCIe_RecordChange::~DAL_PCIe_RecordChange() {
    for (int i = 1; i >= 0; --i) {
        if (events_[i] == nullptr) continue;
        if (locked_[i]) unlockEvent(*events_[i]);
        events_[i]->users.fetch_sub(1);
    }
}

bool DAL_PCIe_RecordChange::ready() const {
    for (int i = 0; i < 2; ++i)
        if (events_[i] != nullptr && !locked_[i]) return false;
    return true;
}

void DAL_PCIe_RecordChange::forget(DAL_PCIe_Buffer *rec) {
    std::lock_guard<std::mutex> guard(ctx_->data->records_lock);
    rec->held.store(0);
    std::memset(static_cast<void *>(rec), 0, offsetof(DAL_PCIe_Buffer, held));
    for (int i = 0; i < 2; ++i)
        if (locked_[i]) dropEntriesOf(*events_[i], rec);
}

uint32_t EventGetData_PCIe_PLDA(dalctx *ctx, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout) {
    EventUse ev(eventOf(ctx, hEvent));
    if (!ev) return ZY_STATUS_ERROR;
    if (pBuffer == nullptr || piSize == nullptr) return ZY_STATUS_BAD_ARGUMENT;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(iTimeout);
    uint32_t wait_ms = iTimeout;
    // Data wins over a kill, a kill over the end of all waits.
    const HANDLE objects[3] = {ev->hDataEvent, ev->hKillEvent, ev->hEndEvent};
    for (;;) {
        const uint32_t woke = plat::waitForMultipleObjects(3, objects, wait_ms);
        if (woke == plat::kWaitObject0 + 1) return ZY_STATUS_WAIT_ABORTED;
        if (woke == plat::kWaitObject0 + 2) return ev->end_status.load();
        if (woke != plat::kWaitObject0) return ZY_STATUS_TIMEOUT;
        if (!lockEvent(*ev)) {
            plat::setEvent(ev->hDataEvent);  // the signal was ours to pass on
            return ZY_STATUS_TIMEOUT;
        }
        if (*piSize < kDalEventDataSize) {
            zyApiLog("EventGetData_PCIe_PLDA small piSize\n");
            plat::setEvent(ev->hDataEvent);
            unlockEvent(*ev);
            return ZY_STATUS_REQUEST_FAILED;
        }
        if (ev->num_in_queue > 0) break;
        // A flush or a revoke emptied the ring after the signal: wait again for the time left.
        unlockEvent(*ev);
        if (iTimeout != plat::kInfinite) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return ZY_STATUS_TIMEOUT;
            wait_ms = static_cast<uint32_t>(left);
        }
    }
    *static_cast<DAL_PCIe_EventEntry *>(pBuffer) = ev->ring[ev->read_index];
    ev->read_index = (ev->read_index + 1) % kDalEventRingSize;
    --ev->num_in_queue;
    if (ev->num_in_queue > 0) plat::setEvent(ev->hDataEvent);
    unlockEvent(*ev);
    return ZY_STATUS_OK;
}

uint32_t EventGetInfo_PCIe_PLDA(dalctx *ctx, void *hEvent, uint32_t command, uint32_t *value) {
    EventUse ev(eventOf(ctx, hEvent));
    if (!ev) return ZY_STATUS_ERROR;
    if (value == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    if (!lockEvent(*ev)) return ZY_STATUS_TIMEOUT;
    uint32_t status = ZY_STATUS_OK;
    switch (command) {
    case 0: *value = ev->type; break;
    case 1: *value = ev->num_in_queue; break;
    case 2: *value = ev->num_fired; break;
    case 4: *value = kDalEventDataSize; break;
    default: status = ZY_STATUS_BAD_ARGUMENT; break;
    }
    unlockEvent(*ev);
    return status;
}

uint32_t EventFlush_PCIe_PLDA(dalctx *ctx, void *hEvent) {
    EventUse ev(eventOf(ctx, hEvent));
    if (!ev) return ZY_STATUS_ERROR;
    if (!lockEvent(*ev)) return ZY_STATUS_TIMEOUT;
    plat::resetEvent(ev->hDataEvent);
    ev->read_index = 0;
    ev->write_index = 0;
    ev->num_in_queue = 0;
    unlockEvent(*ev);
    return ZY_STATUS_OK;
}

uint32_t EventKill_PCIe_PLDA(dalctx *ctx, void *hEvent) {
    EventUse ev(eventOf(ctx, hEvent));
    if (!ev) return ZY_STATUS_ERROR;
    if (!lockEvent(*ev)) return ZY_STATUS_TIMEOUT;
    plat::setEvent(ev->hKillEvent);
    plat::sleepMs(1);
    plat::resetEvent(ev->hKillEvent);
    unlockEvent(*ev);
    return ZY_STATUS_OK;
}
