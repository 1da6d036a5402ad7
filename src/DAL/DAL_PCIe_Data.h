// The per-device block of the driver access layer, allocated zeroed at open.
// Private to the layer: the others reach it through DAL_PCIe.h.
#pragma once

#ifndef ZY_DAL_PRIVATE
#error "DAL_PCIe_Data.h is private to the driver access layer; use DAL_PCIe.h"
#endif

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Buffer.h"

constexpr uint32_t kDalEventRingSize = 4096;
constexpr uint32_t kDalPageSize = 4096;
constexpr uint32_t kDalSgEntrySize = 40;
constexpr uint32_t kDalDescriptorSize = 20;
constexpr uint32_t kDalEventDataSize = 16;

struct DAL_PCIe_EventEntry {
    void *hBuffer;
    void *pPrivate;
};
static_assert(sizeof(DAL_PCIe_EventEntry) == kDalEventDataSize, "event data is 16 bytes");

// States of an event object's `registered`.
constexpr uint8_t kDalEventFree = 0;
constexpr uint8_t kDalEventRegistered = 1;
constexpr uint8_t kDalEventChanging = 2;  // a registration or an unregistration is under way

// One event type; an event handle is the address of its object.
struct DAL_PCIe_Event {
    uint32_t type;
    uint32_t num_in_queue;
    uint32_t num_fired;
    uint32_t read_index;
    uint32_t write_index;
    HANDLE hDataEvent;
    HANDLE hKillEvent;
    HANDLE hMutex;
    // Read without the lock by the worker and by every operation on the handle.
    std::atomic<uint8_t> registered;
    DAL_PCIe_EventEntry ring[kDalEventRingSize];
    // Completions that found the ring full: dropped, never overwriting an unread entry.
    uint32_t num_dropped;
    // Manual-reset: set when every wait on the object is to end (its unregistration,
    // the device's close), with the status those waits return.
    HANDLE hEndEvent;
    std::atomic<uint32_t> end_status;
    // Operations inside the object: the unregistration closes its handles only once
    // none is left, so no wait or lock ever runs on a closed handle. The worker
    // counts itself apart, on a line of its own, so that the two sides of the
    // hand-over do not write one counter for every entry.
    alignas(64) std::atomic<uint32_t> users;
    alignas(64) std::atomic<uint32_t> worker_users;
};
static_assert(sizeof(std::atomic<uint8_t>) == 1, "registered is one byte");

struct DAL_PCIe_Data {
    HANDLE file;
    HANDLE hKernelEvent;
    DAL_PCIe_Buffer buffers[kDalBufferCount];
    DAL_PCIe_Event events[2];  // event types 1 and 2
    // Completion words naming no announced buffer (index 255 and above, or a record
    // revoked before its completion was taken): dropped.
    uint32_t bad_completions;
    // A record's in_use and pPrivate change under this lock, and the worker reads
    // them under it to make an event, so no event names a buffer already revoked.
    std::mutex records_lock;
    // Set by the close's first step: every wait on an event of the device, and every
    // later one, ends with 113.
    std::atomic<bool> waits_ended{false};
    // Completion words the worker's round has taken or is about to take out of the
    // FIFO and has not yet put into a ring (counted before it reads them).
    std::atomic<uint32_t> words_in_hand{0};
};

// Holds the locks of both event objects that are registered, so that a record
// can be cleared together with the events of both rings that still name it: no
// event names a buffer after its revoke (DAL_PCIe_Events.cpp).
class DAL_PCIe_RecordChange {
public:
    explicit DAL_PCIe_RecordChange(dalctx *ctx);
    ~DAL_PCIe_RecordChange();
    DAL_PCIe_RecordChange(const DAL_PCIe_RecordChange &) = delete;
    DAL_PCIe_RecordChange &operator=(const DAL_PCIe_RecordChange &) = delete;
    // False when a registered event's lock could not be had within its bound.
    bool ready() const;
    // Clears the record; its events are dropped from the rings this holds.
    void forget(DAL_PCIe_Buffer *rec);

private:
    dalctx *ctx_;
    DAL_PCIe_Event *events_[2] = {};  // the registered ones, counted as in use
    bool locked_[2] = {};
};
