// The device file and the per-device block of the driver access layer, and the
// lookups that tell its handles from any other value.
#include <new>

#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "Platform/Platform.h"

// Opens the device file, ties it to a zeroed per-device block, and tells that block's buffer and
// event handles from other values. The context is cleared first, so a failed open leaves it empty,
// and a close clears it again, so a second close finds nothing to free.
uint32_t DAL_PCIe_Open(dalctx *ctx, const char *path) {
    *ctx = dalctx{};
    HANDLE file = plat::createFile(path, plat::kGenericRead | plat::kGenericWrite,
                                   plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
    if (!plat::isValid(file)) return ZY_STATUS_OPEN_FAILED;
    auto *data = new (std::nothrow) DAL_PCIe_Data();
    if (data == nullptr) {
        plat::closeHandle(file);
        return ZY_STATUS_OPEN_FAILED;
    }
    data->file = file;
    *ctx = {file, data};
    return ZY_STATUS_OK;
}

void DAL_PCIe_Close(dalctx *ctx) {
    if (ctx->data != nullptr) {
        if (plat::isValid(ctx->data->file)) plat::closeHandle(ctx->data->file);
        delete ctx->data;
    }
    *ctx = dalctx{};
}

// The handle is only compared with record addresses, never dereferenced, so an arbitrary value
// gives false, as does a record not in use.
bool DAL_PCIe_IsBuffer(const dalctx *ctx, const void *hBuffer) {
    if (ctx->data == nullptr) return false;
    const DAL_PCIe_Buffer *first = ctx->data->buffers;
    for (uint32_t i = 0; i < kDalBufferCount; ++i)
        if (hBuffer == &first[i]) return first[i].in_use != 0;
    return false;
}

// Registration is not looked at: an unregistered event object still matches.
bool DAL_PCIe_IsEvent(const dalctx *ctx, const void *hEvent) {
    return ctx->data != nullptr && (hEvent == &ctx->data->events[0] || hEvent == &ctx->data->events[1]);
}
