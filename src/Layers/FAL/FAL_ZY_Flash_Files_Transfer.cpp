// Whole-file transfers of the selected flash file, driven through the _up table as an
// outside caller would.
#include <cstdint>

#include "Base/zyApiLog.h"
#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"

// Names the module in the argument checks of both transfers.
#define FAL_MODULE "Layers\\FAL\\FAL_ZY_Flash_Files_As_Fixed_Partitions"

namespace {
constexpr uint32_t kStatusAccessTooLong = 201;

// Works in whole percents, rounded down, and calls back only when the value differs from the last
// one: 4096 of 1000000 bytes gives 409600 / 1000000 = 0, so a last value of 0 means no call. The
// parameters are 64-bit because done * 100 would wrap in 32 bits from about 43 MB on.
void reportProgress(falctx *ctx, uint64_t done, uint64_t total) {
    uint32_t percent = total == 0 ? 0 : static_cast<uint32_t>(done * 100 / total);
    if (ctx->progress_callback != nullptr && percent != ctx->progress_last_percent)
        ctx->progress_callback(ctx, percent);
    // Stored even with no callback set, so a callback installed later is compared with the real
    // progress.
    ctx->progress_last_percent = percent;
}
}  // namespace

// Evaluates the call once, and on a nonzero status logs its source text and returns that status
// from the enclosing function, so no later step runs. The do/while form keeps it a single
// statement.
#define FAL_STEP(call)                                             \
    do {                                                           \
        uint32_t st_ = (call);                                     \
        if (st_) {                                                 \
            zyApiLog("Error on FAL call (%d) - " #call "\n", st_); \
            return st_;                                            \
        }                                                          \
    } while (0)

// Copies at most buffer_size bytes and returns 0 also for a shorter file, whose missing bytes
// leave the rest of the buffer as it was. Operations take two steps: the selector names one, then
// FileOperationExecute runs it.
uint32_t FAL_ReadSelectedFileToBuffer(falctx *ctx, uint8_t *buffer, uint32_t buffer_size) {
    ZY_CHECK_VALUE(ctx, "ctx", FAL_MODULE);
    ZY_CHECK_VALUE(buffer, "buffer", FAL_MODULE);
    uint32_t max_length_per_access = 0;
    // The mode is set before the open is executed, as the open depends on it.
    FAL_STEP(ctx->_up.Set_FileOpenMode(ctx, FAL_file_mode_read));
    FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_open));
    FAL_STEP(ctx->_up.FileOperationExecute(ctx));
    FAL_STEP(ctx->_up.Get_FileAccessLength_Max(ctx, &max_length_per_access));
    FAL_STEP(ctx->_up.Set_FileAccessLength(ctx, max_length_per_access));
    uint32_t file_size = 0;
    FAL_STEP(ctx->_up.Get_FileSize(ctx, &file_size));
    uint32_t offset = 0;
    while (offset < buffer_size && offset < file_size) {
        uint32_t read_bytes = 0;
        FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_read));
        FAL_STEP(ctx->_up.FileOperationExecute(ctx));
        FAL_STEP(ctx->_up.Get_FileOperationResult(ctx, &read_bytes));
        if (read_bytes == 0) break;  // end of the file: nothing more will come
        // The access length stays at the maximum for the last piece too, so a read can bring more
        // than the buffer still takes. With 5000 bytes of room and 4096 per access, the second
        // piece is cut to 5000 - 4096 = 904.
        if (read_bytes > buffer_size - offset) read_bytes = buffer_size - offset;
        FAL_STEP(ctx->_up.Get_FileAccessBuffer(ctx, (unsigned char *)&buffer[offset], &read_bytes));
        offset += read_bytes;
        reportProgress(ctx, offset, file_size);
    }
    FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_close));
    FAL_STEP(ctx->_up.FileOperationExecute(ctx));
    return 0;
}

// Opens, writes in pieces and closes. A size of 0 still opens and closes the file but writes
// nothing.
uint32_t FAL_WriteBufferToSelectedFile(falctx *ctx, const uint8_t *buffer, uint32_t size) {
    ZY_CHECK_VALUE(ctx, "ctx", FAL_MODULE);
    ZY_CHECK_VALUE(buffer, "buffer", FAL_MODULE);
    // A buffer that does not fit would lose its tail while the write reports success.
    if (ctx->file.selected && size > ctx->file.maximum_size) {
        zyApiLog("Error on FAL call (%d) - buffer of %u bytes does not fit file %u of %u bytes\n", kStatusAccessTooLong,
                 size, ctx->file.selected_id, ctx->file.maximum_size);
        return kStatusAccessTooLong;
    }
    uint32_t max_length_per_access = 0;
    FAL_STEP(ctx->_up.Set_FileOpenMode(ctx, FAL_file_mode_write));
    FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_open));
    FAL_STEP(ctx->_up.FileOperationExecute(ctx));
    FAL_STEP(ctx->_up.Get_FileAccessLength_Max(ctx, &max_length_per_access));
    uint32_t done = 0;
    while (done < size) {
        // The remainder or the maximum, whichever is smaller: 10000 bytes at 4096 per access go
        // out as 4096, 4096 and 1808.
        uint32_t part_len = size - done < max_length_per_access ? size - done : max_length_per_access;
        if (part_len == 0) break;
        const uint8_t *part = buffer + done;
        {
            uint32_t st = ctx->_up.Set_FileAccessBuffer(ctx, part, part_len);
            if (st) {
                zyApiLog(
                    "Error on FAL call (%d) - ctx->_up.Set_FileAccessBuffer(ctx, (unsigned char*)buffer, "
                    "part_len)\n",
                    st);
                return st;
            }
        }
        // Set for each piece because the last one may be shorter; buffer and length must both be
        // in place before the write is executed.
        FAL_STEP(ctx->_up.Set_FileAccessLength(ctx, part_len));
        FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_write));
        FAL_STEP(ctx->_up.FileOperationExecute(ctx));
        done += part_len;
        reportProgress(ctx, done, size);
    }
    FAL_STEP(ctx->_up.Set_FileOperationSelector(ctx, FAL_file_oper_close));
    FAL_STEP(ctx->_up.FileOperationExecute(ctx));
    return 0;
}
