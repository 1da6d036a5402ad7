// DMA buffers: announce (lock + descriptor chain), revoke, queue and flush.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Base/zyApiLog.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "Platform/Platform.h"

namespace {

void putU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t getU64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t pageCount(const DAL_PCIe_Buffer &rec) { return getU32(rec.lock + 12); }

bool request(dalctx *ctx, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size) {
    uint32_t returned = 0;
    return plat::deviceIoControl(ctx->file, code, in, in_size, out, out_size, &returned);
}

// The record behind a buffer handle, or null when the handle names none of this device's records.
DAL_PCIe_Buffer *recordOf(dalctx *ctx, void *hBuffer) {
    DAL_PCIe_Buffer *first = ctx->data->buffers;
    for (uint32_t i = 0; i < kDalBufferCount; ++i)
        if (hBuffer == &first[i]) return &first[i];
    return nullptr;
}

void *allocateAligned(size_t bytes) { return ::operator new(bytes, std::align_val_t(kDalPageSize), std::nothrow); }
void releaseAligned(void *p) { ::operator delete(p, std::align_val_t(kDalPageSize)); }

// Locks the buffer and writes its descriptor chain; the chain's bus address,
// or 0 when the driver refused, with everything obtained so far given back.
uint64_t buildChain(dalctx *ctx, DAL_PCIe_Buffer &rec) {
    const uint32_t pages = pageCount(rec);
    const uint32_t sg_bytes = pages * kDalSgEntrySize;
    if (!request(ctx, IOCTL_CAM_LOCK_BUFFER, rec.lock, sizeof rec.lock, rec.sg_list, sg_bytes)) return 0;

    std::memset(rec.alloc_request, 0, sizeof rec.alloc_request);
    std::memset(rec.alloc_result, 0, sizeof rec.alloc_result);
    putU32(rec.alloc_request + 48, pages * kDalDescriptorSize);
    const bool allocated = request(ctx, IOCTL_CAM_ALLOC_COMMON, rec.alloc_request, sizeof rec.alloc_request,
                                   rec.alloc_result, sizeof rec.alloc_result);
    auto *table = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(getU64(rec.alloc_result)));
    const uint64_t chain = getU64(rec.alloc_result + 8);
    if (!allocated || table == nullptr || chain == 0) {
        if (allocated) {
            uint8_t ignored[56];
            request(ctx, IOCTL_CAM_FREE_COMMON, rec.alloc_result, sizeof rec.alloc_result, ignored, sizeof ignored);
        }
        uint8_t ignored[24];
        request(ctx, IOCTL_CAM_UNLOCK_BUFFER, rec.sg_list, sg_bytes, ignored, sizeof ignored);
        return 0;
    }

    for (uint32_t i = 0; i < pages; ++i) {
        const uint8_t *sg = rec.sg_list + i * kDalSgEntrySize;
        uint8_t *d = table + i * kDalDescriptorSize;
        putU64(d + 0, getU64(sg + 8));
        putU32(d + 8, getU32(sg + 0));
        putU64(d + 12, i + 1 == pages ? 1 : chain + uint64_t{kDalDescriptorSize} * (i + 1));
    }
    return chain;
}

}  // namespace

uint32_t AnnounceBuffer_PCIe_PLDA(dalctx *ctx, void *pBuffer, int32_t iSize, void *pPrivate, void **phBuffer) {
    if (reinterpret_cast<uintptr_t>(pBuffer) % kDalPageSize != 0) {
        // "allignment" kept as spelt: it is the text callers match.
        zyApiLog("AnnounceBuffer_PCIe_PLDA invalid buffer alignment. Expected allignment %d\n",
                 static_cast<int>(kDalPageSize));
        return ZY_STATUS_BAD_ARGUMENT;
    }
    // A size of 0 or below has no last byte and no page: refused before anything is touched.
    if (pBuffer == nullptr || iSize <= 0 || phBuffer == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    auto *bytes = static_cast<uint8_t *>(pBuffer);
    bytes[0] = 0;
    bytes[iSize - 1] = 0;

    DAL_PCIe_Buffer *rec = nullptr;
    uint32_t index = 0;
    for (; index < kDalBufferCount; ++index) {
        if (!ctx->data->buffers[index].in_use) {
            rec = &ctx->data->buffers[index];
            break;
        }
    }
    if (rec == nullptr) return ZY_STATUS_REQUEST_FAILED;

    const uint32_t size = static_cast<uint32_t>(iSize);
    const uint32_t pages = (size + kDalPageSize - 1) / kDalPageSize;
    std::memset(rec->lock, 0, sizeof rec->lock);
    putU64(rec->lock + 0, reinterpret_cast<uintptr_t>(pBuffer));
    putU32(rec->lock + 8, size);
    putU32(rec->lock + 12, pages);
    rec->sg_list = static_cast<uint8_t *>(std::calloc(pages, kDalSgEntrySize));
    if (rec->sg_list == nullptr) {
        DAL_PCIe_RecordChange(ctx).forget(rec);
        return ZY_STATUS_NO_MEMORY;
    }

    const uint64_t chain = buildChain(ctx, *rec);
    rec->desc_bus = chain;
    rec->desc_bus_lo = static_cast<uint32_t>(chain);
    rec->desc_bus_hi = static_cast<uint32_t>(chain >> 32);
    if (chain == 0) {
        std::free(rec->sg_list);
        DAL_PCIe_RecordChange(ctx).forget(rec);
        return ZY_STATUS_DMA_SETUP_FAILED;
    }

    std::lock_guard<std::mutex> guard(ctx->data->records_lock);
    rec->queue_flag1 = 1;
    rec->queue_flag2 = 0;
    rec->pPrivate = pPrivate;
    rec->index = index;
    rec->size = size;
    rec->buffer = pBuffer;
    rec->queue_count = 1;
    rec->in_use = 1;
    rec->user_memory = 1;
    *phBuffer = rec;
    return ZY_STATUS_OK;
}

uint32_t AllocAndAnnounceBuffer_PCIe_PLDA(dalctx *ctx, int32_t iSize, void *pPrivate, void **phBuffer) {
    void *memory = nullptr;
    if (iSize > 0) {
        const size_t rounded = (static_cast<size_t>(iSize) + kDalPageSize - 1) / kDalPageSize * kDalPageSize;
        memory = allocateAligned(rounded);
        if (memory != nullptr) std::memset(memory, 0, rounded);
    }
    if (memory == nullptr) {
        zyApiLog("AllocAndAnnounceBuffer_PCIe_PLDA allocation error\n");
        return ZY_STATUS_NO_MEMORY;
    }
    void *handle = nullptr;
    if (AnnounceBuffer_PCIe_PLDA(ctx, memory, iSize, pPrivate, &handle) != ZY_STATUS_OK) {
        releaseAligned(memory);
        return ZY_STATUS_REQUEST_FAILED;
    }
    static_cast<DAL_PCIe_Buffer *>(handle)->user_memory = 0;
    if (phBuffer != nullptr) *phBuffer = handle;
    return ZY_STATUS_OK;
}

uint32_t RevokeBuffer_PCIe_PLDA(dalctx *ctx, void *hBuffer, void **ppBuffer, void **ppPrivate) {
    DAL_PCIe_Buffer *rec = recordOf(ctx, hBuffer);
    if (rec == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    // The camera may still write into a buffer of its queue: its memory must stay locked
    // until the flush (or its completion) takes it out.
    if (rec->in_use && rec->held.load() != 0) {
        zyApiLog("RevokeBuffer_PCIe_PLDA buffer %u is in the camera's queue; flush the queue first\n", rec->index);
        return ZY_STATUS_REQUEST_FAILED;
    }
    // Taken before anything is given back or out: a revoke that could not drop
    // the buffer's waiting events changes nothing and may be repeated.
    DAL_PCIe_RecordChange change(ctx);
    if (rec->in_use && !change.ready()) {
        zyApiLog("RevokeBuffer_PCIe_PLDA event not available, buffer %u kept\n", rec->index);
        return ZY_STATUS_TIMEOUT;
    }
    if (ppBuffer != nullptr) *ppBuffer = rec->buffer;
    if (ppPrivate != nullptr) *ppPrivate = rec->pPrivate;
    // A free record holds nothing to give back.
    if (!rec->in_use) return ZY_STATUS_OK;

    if (rec->buffer != nullptr) {
        request(ctx, IOCTL_CAM_FREE_COMMON, rec->alloc_result, sizeof rec->alloc_result, rec->alloc_request,
                sizeof rec->alloc_request);
    }
    request(ctx, IOCTL_CAM_UNLOCK_BUFFER, rec->sg_list, pageCount(*rec) * kDalSgEntrySize, rec->lock, sizeof rec->lock);
    std::free(rec->sg_list);
    if (rec->user_memory == 0) releaseAligned(rec->buffer);
    change.forget(rec);
    return ZY_STATUS_OK;
}

// Kept empty: the queue registers are the board's, so the sensor layer queues
// (SAL_WK_QueueBuffer); the slot stays for the table's fixed order.
uint32_t QueueBuffer_PCIe_PLDA(dalctx *, void *) { return ZY_STATUS_OK; }

// The sensor layer's flush has emptied the camera's queue: it holds no buffer now.
uint32_t FlushQueue_PCIe_PLDA(dalctx *ctx, uint32_t operation) {
    for (DAL_PCIe_Buffer &rec : ctx->data->buffers) rec.held.store(0);
    if (operation <= 4) return ZY_STATUS_OK;
    for (const DAL_PCIe_Buffer &rec : ctx->data->buffers)
        if (rec.in_use) return ZY_STATUS_NOT_IMPLEMENTED;
    return ZY_STATUS_OK;
}
