// The per-device block of the driver access layer, allocated zeroed at open.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DAL/DAL_PCIe.h"

constexpr uint32_t kDalBufferCount = 255;
constexpr uint32_t kDalEventRingSize = 4096;
constexpr uint32_t kDalPageSize = 4096;
constexpr uint32_t kDalSgEntrySize = 40;
constexpr uint32_t kDalDescriptorSize = 20;
constexpr uint32_t kDalEventDataSize = 16;

// One announced buffer; a buffer handle is the address of its record.
struct DAL_PCIe_Buffer {
    uint8_t in_use;
    uint8_t user_memory;
    uint32_t desc_bus_lo;
    uint32_t desc_bus_hi;
    uint32_t index;
    uint32_t queue_count;
    uint8_t queue_flag1;
    uint8_t queue_flag2;
    uint8_t lock[24];           // IOCTL_CAM_LOCK_BUFFER input
    uint8_t *sg_list;           // page count x 40 bytes, from the driver
    uint8_t alloc_request[56];  // IOCTL_CAM_ALLOC_COMMON input
    uint8_t alloc_result[56];   // its output, handed back to IOCTL_CAM_FREE_COMMON
    uint64_t desc_bus;
    void *buffer;
    uint32_t size;
    void *pPrivate;
    // 1 from the queue that hands the buffer to the camera until its completion is
    // taken or the queue is flushed: a second queue meanwhile is refused. Last field:
    // the record is cleared byte-wise up to it.
    std::atomic<uint8_t> held;
};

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
    HANDLE hDataEvent;
    HANDLE hKillEvent;
    HANDLE hMutex;
    // Read without the lock by the worker and by every operation on the handle.
    std::atomic<uint8_t> registered;
    DAL_PCIe_EventEntry ring[kDalEventRingSize];
    uint32_t read_index;
    uint32_t write_index;
    // Completions that found the ring full: dropped, never overwriting an unread entry.
    uint32_t num_dropped;
    // Manual-reset: set when every wait on the object is to end (its unregistration,
    // the device's close), with the status those waits return.
    HANDLE hEndEvent;
    std::atomic<uint32_t> end_status;
    // Operations inside the object: the unregistration closes its handles only once
    // none is left, so no wait or lock ever runs on a closed handle.
    std::atomic<uint32_t> users;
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
};

// Clears a record and drops the events of both rings that still name it, so no
// event names a buffer after its revoke (DAL_PCIe_Events.cpp).
void DAL_PCIe_ForgetBuffer(dalctx *ctx, DAL_PCIe_Buffer *rec);
