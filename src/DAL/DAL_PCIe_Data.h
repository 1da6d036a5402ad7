// The per-device block of the driver access layer, allocated zeroed at open.
// Private to the layer: the others reach it through DAL_PCIe.h.
#pragma once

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

// One event type; an event handle is the address of its object.
struct DAL_PCIe_Event {
    uint32_t type;
    uint32_t num_in_queue;
    uint32_t num_fired;
    // Read by the worker and by waiting threads while another thread may
    // register or unregister: atomic, so each sees a whole handle, live or stale.
    std::atomic<HANDLE> hDataEvent;
    std::atomic<HANDLE> hKillEvent;
    std::atomic<HANDLE> hMutex;
    // Read by the worker without the lock: atomic, so registration is seen whole.
    std::atomic<uint8_t> registered;
    DAL_PCIe_EventEntry ring[kDalEventRingSize];
    uint32_t read_index;
    uint32_t write_index;
    // Completions that found the ring full: dropped, never overwriting an unread entry.
    uint32_t num_dropped;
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
};
