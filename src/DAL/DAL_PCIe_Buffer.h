// The record behind a buffer handle, as the board layer reads it to queue the
// buffer (the record itself stays the driver access layer's).
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kDalBufferCount = 255;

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
