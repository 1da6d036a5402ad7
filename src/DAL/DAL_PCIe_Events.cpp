// Completions into events: the worker's round, the two event objects and their rings.
#include <chrono>
#include <initializer_list>
#include <mutex>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "Platform/Platform.h"
#include "Base/zyApiLog.h"

namespace {

constexpr uint32_t kPendingMask = 0x1FF80u;
constexpr uint32_t kPendingShift = 7;
constexpr uint32_t kIndexMask = 0x3FFu;
constexpr uint32_t kTypeTwoBit = 1u << 26;
// An event lock is held only for a few copies (1 ms in a kill), so a take that
// lasts this long means the object is being torn down: the caller gives up with 10.
constexpr uint32_t kLockWaitMs = 1000;
// With no notification event to wait on, a round sleeps at most this long instead of spinning.
constexpr uint32_t kNoEventPaceMs = 200;

DAL_PCIe_Event *eventFor(dalctx *ctx, uint32_t type) {
    if (type != 1 && type != 2) return nullptr;
    return &ctx->data->events[type - 1];
}

// The object behind an event handle when it is one of this device's and registered.
DAL_PCIe_Event *registeredEvent(dalctx *ctx, void *hEvent) {
    for (DAL_PCIe_Event &ev : ctx->data->events) {
        if (hEvent != &ev) continue;
        if (!ev.registered.load(std::memory_order_acquire)) return nullptr;
        if (ev.type != 1 && ev.type != 2) return nullptr;
        return &ev;
    }
    return nullptr;
}

// Gives the mutex taken, or null: the one released is the one taken even if an
// unregistration on another thread replaces the event's handles meanwhile. A
// mutex handed over by an unregistration guards nothing any more: given back.
HANDLE lockEvent(DAL_PCIe_Event &ev) {
    const HANDLE mutex = ev.hMutex;
    if (plat::waitForSingleObject(mutex, kLockWaitMs) != plat::kWaitObject0) return nullptr;
    if (ev.hMutex == mutex) return mutex;
    plat::releaseMutex(mutex);
    return nullptr;
}
void unlockEvent(HANDLE mutex) { plat::releaseMutex(mutex); }

void pushEntry(DAL_PCIe_Event &ev, DAL_PCIe_Buffer *record) {
    // A full ring keeps its unread entries; the newcomer is dropped and counted.
    if (ev.num_in_queue >= kDalEventRingSize) {
        ++ev.num_dropped;
        zyApiLog("ProcessDeviceEvents_PCIe_PLDA event ring %u full, completion dropped (%u)\n", ev.type,
                 ev.num_dropped);
        return;
    }
    ++ev.num_in_queue;
    ++ev.num_fired;
    ev.ring[ev.write_index] = DAL_PCIe_EventEntry{record, record->pPrivate};
    ev.write_index = (ev.write_index + 1) % kDalEventRingSize;
    plat::setEvent(ev.hDataEvent);
}

uint32_t takeCompletion(dalctx *ctx);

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
    for (uint32_t pending = (status & kPendingMask) >> kPendingShift; pending > 0; --pending) {
        const uint32_t result = takeCompletion(ctx);
        if (result != ZY_STATUS_OK) return result;
    }
    return ZY_STATUS_OK;
}

void WakeDeviceEvents_PCIe_PLDA(dalctx *ctx) {
    if (ctx->data != nullptr && ctx->data->hKernelEvent != nullptr) plat::setEvent(ctx->data->hKernelEvent);
}

namespace {

uint32_t takeCompletion(dalctx *ctx) {
    DAL_PCIe_Data *data = ctx->data;
    uint32_t word = 0;
    if (GetReg_PCIe_PLDA(ctx, FPGA_REG_DMA_COMPLETION, &word) != ZY_STATUS_OK) return ZY_STATUS_OK;

    const uint32_t index = word & kIndexMask;
    if (index >= kDalBufferCount) {
        ++data->bad_completions;
        zyApiLog("ProcessDeviceEvents_PCIe_PLDA completion for no buffer record (%u) dropped\n", index);
        return ZY_STATUS_OK;
    }
    const uint32_t slot = (word & kTypeTwoBit) ? 1 : 0;
    DAL_PCIe_Event &ev = data->events[slot];
    if (!ev.registered.load(std::memory_order_acquire)) return ZY_STATUS_OK;
    const HANDLE lock = lockEvent(ev);
    if (lock == nullptr) {
        // Unregistered meanwhile: its mutex is gone, and so is the completion's reader.
        if (!ev.registered.load(std::memory_order_acquire)) return ZY_STATUS_OK;
        zyApiLog("ProcessDeviceEvents_PCIe_PLDA event %u not available, completion dropped\n", slot + 1);
        return ZY_STATUS_TIMEOUT;
    }
    {
        std::lock_guard<std::mutex> guard(data->records_lock);
        DAL_PCIe_Buffer *record = &data->buffers[index];
        if (!record->in_use) {
            ++data->bad_completions;
            zyApiLog("ProcessDeviceEvents_PCIe_PLDA completion for a revoked buffer (%u) dropped\n", index);
        } else if (ev.registered.load(std::memory_order_acquire)) {
            pushEntry(ev, record);
        }
    }
    unlockEvent(lock);
    return ZY_STATUS_OK;
}

}  // namespace

uint32_t RegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type, void **phEvent) {
    DAL_PCIe_Event *ev = eventFor(ctx, event_type);
    if (ev == nullptr) return ZY_STATUS_NOT_IMPLEMENTED;
    if (ev->registered.load(std::memory_order_acquire)) return ZY_STATUS_ALREADY_REGISTERED;
    if (phEvent == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    HANDLE data_event = plat::createEvent(false, false);
    HANDLE kill_event = plat::createEvent(false, false);
    HANDLE mutex = plat::createMutex(false);
    if (data_event == nullptr || kill_event == nullptr || mutex == nullptr) {
        for (HANDLE h : {data_event, kill_event, mutex})
            if (h != nullptr) plat::closeHandle(h);
        return ZY_STATUS_ERROR;
    }
    ev->hDataEvent = data_event;
    ev->hKillEvent = kill_event;
    ev->hMutex = mutex;
    ev->num_in_queue = 0;
    ev->num_fired = 0;
    ev->num_dropped = 0;
    ev->read_index = 0;
    ev->write_index = 0;
    ev->type = event_type;
    ev->registered.store(1, std::memory_order_release);
    *phEvent = ev;
    return ZY_STATUS_OK;
}

uint32_t UnRegisterEvent_PCIe_PLDA(dalctx *ctx, uint32_t event_type) {
    DAL_PCIe_Event *ev = eventFor(ctx, event_type);
    if (ev == nullptr || !ev->registered.load(std::memory_order_acquire)) return ZY_STATUS_OK;
    const HANDLE lock = lockEvent(*ev);
    ev->registered.store(0, std::memory_order_release);
    if (lock != nullptr) unlockEvent(lock);
    plat::closeHandle(ev->hDataEvent);
    plat::closeHandle(ev->hKillEvent);
    plat::closeHandle(ev->hMutex);
    ev->hDataEvent = ev->hKillEvent = ev->hMutex = nullptr;
    return ZY_STATUS_OK;
}

uint32_t EventGetData_PCIe_PLDA(dalctx *ctx, void *hEvent, void *pBuffer, uint32_t *piSize, uint32_t iTimeout) {
    DAL_PCIe_Event *ev = registeredEvent(ctx, hEvent);
    if (ev == nullptr) return ZY_STATUS_ERROR;
    if (pBuffer == nullptr || piSize == nullptr) return ZY_STATUS_BAD_ARGUMENT;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(iTimeout);
    uint32_t wait_ms = iTimeout;
    const HANDLE objects[2] = {ev->hDataEvent, ev->hKillEvent};
    HANDLE lock = nullptr;
    for (;;) {
        const uint32_t woke = plat::waitForMultipleObjects(2, objects, wait_ms);
        if (woke == plat::kWaitObject0 + 1) return ZY_STATUS_WAIT_ABORTED;
        if (woke != plat::kWaitObject0) return ZY_STATUS_TIMEOUT;
        lock = lockEvent(*ev);
        if (lock == nullptr) {
            plat::setEvent(ev->hDataEvent);  // the signal was ours to pass on
            return ZY_STATUS_TIMEOUT;
        }
        if (*piSize < kDalEventDataSize) {
            zyApiLog("EventGetData_PCIe_PLDA small piSize\n");
            plat::setEvent(ev->hDataEvent);
            unlockEvent(lock);
            return ZY_STATUS_REQUEST_FAILED;
        }
        if (ev->num_in_queue > 0) break;
        // A flush emptied the ring after the signal: wait again for the time left.
        unlockEvent(lock);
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
    unlockEvent(lock);
    return ZY_STATUS_OK;
}

uint32_t EventGetInfo_PCIe_PLDA(dalctx *ctx, void *hEvent, uint32_t command, uint32_t *value) {
    DAL_PCIe_Event *ev = registeredEvent(ctx, hEvent);
    if (ev == nullptr) return ZY_STATUS_ERROR;
    if (value == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    const HANDLE lock = lockEvent(*ev);
    if (lock == nullptr) return ZY_STATUS_TIMEOUT;
    uint32_t status = ZY_STATUS_OK;
    switch (command) {
        case 0: *value = ev->type; break;
        case 1: *value = ev->num_in_queue; break;
        case 2: *value = ev->num_fired; break;
        case 4: *value = kDalEventDataSize; break;
        default: status = ZY_STATUS_BAD_ARGUMENT; break;
    }
    unlockEvent(lock);
    return status;
}

uint32_t EventFlush_PCIe_PLDA(dalctx *ctx, void *hEvent) {
    DAL_PCIe_Event *ev = registeredEvent(ctx, hEvent);
    if (ev == nullptr) return ZY_STATUS_ERROR;
    const HANDLE lock = lockEvent(*ev);
    if (lock == nullptr) return ZY_STATUS_TIMEOUT;
    plat::resetEvent(ev->hDataEvent);
    ev->read_index = 0;
    ev->write_index = 0;
    ev->num_in_queue = 0;
    unlockEvent(lock);
    return ZY_STATUS_OK;
}

uint32_t EventKill_PCIe_PLDA(dalctx *ctx, void *hEvent) {
    DAL_PCIe_Event *ev = registeredEvent(ctx, hEvent);
    if (ev == nullptr) return ZY_STATUS_ERROR;
    const HANDLE lock = lockEvent(*ev);
    if (lock == nullptr) return ZY_STATUS_TIMEOUT;
    plat::setEvent(ev->hKillEvent);
    plat::sleepMs(1);
    plat::resetEvent(ev->hKillEvent);
    unlockEvent(lock);
    return ZY_STATUS_OK;
}
