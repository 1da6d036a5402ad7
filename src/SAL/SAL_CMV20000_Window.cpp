// CMV20000 model: the image window, its checks, and the readout ranges and
// metadata entries that describe it to the FPGA.
#include "Base/zyApiLog.h"
#include "SAL/SAL_CMV20000.h"

namespace {

// Same numbers as FPGA_REG_READOUT_WINDOW and the two user metadata registers in SAL.h; a change
// there has to be made here too.
constexpr uint32_t kRegReadoutWindow = 29;
constexpr uint32_t kRegMetadataSelector = 44;
constexpr uint32_t kRegMetadataValue = 45;
// Eight blocks of 640 columns cover the full width of 5120.
constexpr int32_t kBlockColumns = 640;
constexpr uint32_t kBlockCount = 8;
constexpr uint32_t kNoWord = 120;  // also "up to the block's end"

// The image must fill whole 1024-bit transfers: w * h * 12 bits, in 32 bits.
bool fillsTransfers(uint32_t w, uint32_t h) { return ((h * w * 3u * 4u) & 0x3FFu) == 0; }

// Leaves the selector register on this entry, so the caller has to restore the application's
// choice afterwards.
void setMetadata(salctx *ctx, uint32_t entry, uint32_t value) {
    SAL_SetFPGARegister(ctx, kRegMetadataSelector, entry);
    SAL_SetFPGARegister(ctx, kRegMetadataValue, value);
}

}  // namespace

uint32_t SAL_CMV20000_GetWidth(salctx *ctx, uint32_t *width) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(width, "width", SAL_CMV20000_MODULE);
    *width = ctx->width;
    return 0;
}

uint32_t SAL_CMV20000_GetHeight(salctx *ctx, uint32_t *height) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(height, "height", SAL_CMV20000_MODULE);
    *height = ctx->height;
    return 0;
}

uint32_t SAL_CMV20000_GetOffsetX(salctx *ctx, uint32_t *offset) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(offset, "offset", SAL_CMV20000_MODULE);
    *offset = ctx->offset_x;
    return 0;
}

uint32_t SAL_CMV20000_GetOffsetY(salctx *ctx, uint32_t *offset) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(offset, "offset", SAL_CMV20000_MODULE);
    *offset = ctx->offset_y;
    return 0;
}

uint32_t SAL_CMV20000_GetOutputMode(salctx *ctx, uint32_t *output_mode) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    ZY_CHECK_VALUE(output_mode, "output_mode", SAL_CMV20000_MODULE);
    *output_mode = ctx->output_mode;
    return 0;
}

// All checks come before the store, so a refused width leaves context and hardware on the old
// window. With height 8, width 16 is 1536 bits and fails the transfer check; with height 16 it is
// 3072 bits, three full transfers, and passes.
uint32_t SAL_CMV20000_SetWidth(salctx *ctx, uint32_t w) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    // Bounding w first keeps the sum with offset_x below from wrapping around 32 bits.
    if (w < 16 || w > CMV20000_WIDTH_MAX) return ZY_STATUS_REQUEST_FAILED;
    if (ctx->offset_x + w > CMV20000_WIDTH_MAX) {
        zyApiLog("SAL_CMV20000_SetWidth error: width + offset_x is higher than width_max (w:%d,offset_width:%d)\n",
                 static_cast<int>(w), static_cast<int>(ctx->offset_x));
        return ZY_STATUS_REQUEST_FAILED;
    }
    if (w % 16 != 0) return ZY_STATUS_REQUEST_FAILED;
    if (!fillsTransfers(w, ctx->height)) {
        zyApiLog("SAL_CMV20000_SetWidth error: total number of data is not divisible by 1024bit (w:%d,h:%d)\n",
                 static_cast<int>(w), static_cast<int>(ctx->height));
        return ZY_STATUS_REQUEST_FAILED;
    }
    ctx->width = w;
    return SAL_CMV20000_ApplyWindow(ctx);
}

// The transfer check uses the stored width, so when both sizes change, the intermediate pair has
// to pass as well.
uint32_t SAL_CMV20000_SetHeight(salctx *ctx, uint32_t h) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (h < 2 || h > CMV20000_HEIGHT_MAX) return ZY_STATUS_REQUEST_FAILED;
    if (ctx->offset_y + h > CMV20000_HEIGHT_MAX || h % 2 != 0) return ZY_STATUS_REQUEST_FAILED;
    if (!fillsTransfers(ctx->width, h)) {
        zyApiLog("SAL_CMV20000_SetHeight error: total number of data is not divisible by 1024bit (w:%d,h:%d)\n",
                 static_cast<int>(ctx->width), static_cast<int>(h));
        return ZY_STATUS_REQUEST_FAILED;
    }
    ctx->height = h;
    return SAL_CMV20000_ApplyWindow(ctx);
}

// Moving the window does not change the amount of data, so no transfer check is needed.
uint32_t SAL_CMV20000_SetOffsetX(salctx *ctx, uint32_t x) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (x > CMV20000_WIDTH_MAX - 16 || ctx->width + x > CMV20000_WIDTH_MAX || x % 16 != 0)
        return ZY_STATUS_REQUEST_FAILED;
    ctx->offset_x = x;
    return SAL_CMV20000_ApplyWindow(ctx);
}

uint32_t SAL_CMV20000_SetOffsetY(salctx *ctx, uint32_t y) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (y > CMV20000_HEIGHT_MAX - 1 || ctx->height + y > CMV20000_HEIGHT_MAX) return ZY_STATUS_REQUEST_FAILED;
    ctx->offset_y = y;
    return SAL_CMV20000_ApplyWindow(ctx);
}

uint32_t SAL_CMV20000_SetOutputMode(salctx *ctx, uint32_t m) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    if (m > 1) return ZY_STATUS_REQUEST_FAILED;
    ctx->output_mode = m;
    return SAL_CMV20000_ApplyWindow(ctx);
}

uint32_t SAL_CMV20000_ApplyWindow(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", SAL_CMV20000_MODULE);
    SAL_SetSensorRegister(ctx, 24, static_cast<uint16_t>(ctx->offset_y & 0xFF));
    SAL_SetSensorRegister(ctx, 25, static_cast<uint16_t>((ctx->offset_y >> 8) & 0xFF));
    // Values above 255 need two registers: a height of 3840, 0x0F00, goes out below as 0x00 and
    // 0x0F.
    SAL_SetSensorRegister(ctx, 26, static_cast<uint16_t>(ctx->height & 0xFF));
    SAL_SetSensorRegister(ctx, 27, static_cast<uint16_t>((ctx->height >> 8) & 0xFF));
    SAL_SetSensorRegister(ctx, 80, static_cast<uint16_t>(ctx->output_mode));

    // Each block of 640 columns is read as 120 words, 3 words per 16 columns.
    const int32_t x0 = static_cast<int32_t>(ctx->offset_x);
    const int32_t w = static_cast<int32_t>(ctx->width);
    for (uint32_t b = 0; b < kBlockCount; ++b) {
        const int32_t s = kBlockColumns * static_cast<int32_t>(b);
        uint32_t first = kNoWord, last = kNoWord;
        if (x0 < s + kBlockColumns && x0 + w > s) {
            // With x0 320 and w 1280, block 0 gets first 60 and last 120, block 1 gets 0 and 120,
            // block 2 gets 0 and 59, and the blocks after it, which the window misses, keep 120
            // and 120. rel is negative where the window starts left of the block, hence the signed
            // arithmetic.
            const int32_t rel = x0 - s;
            const int32_t q = rel / 16;
            first = 3 * q > 0 ? static_cast<uint32_t>(3 * q) : 0;
            const int32_t q2 = (rel + w) / 16;
            last = 3 * q2 >= static_cast<int32_t>(kNoWord) ? kNoWord : (q2 > 0 ? static_cast<uint32_t>(3 * q2 - 1) : 0);
        }
        // Block number from bit 14, last from bit 7, first from bit 0: block 2 with first 0 and
        // last 59 gives 0x9D80. Both word numbers fit their 7 bits because they stop at 120.
        SAL_SetFPGARegister(ctx, kRegReadoutWindow, (b << 14) + (last << 7) + first);
        // Bit 17 in the next write addresses the second range set. Output mode 1 gives that set no
        // words in any block; mode 0 repeats the first set.
        if (ctx->output_mode == 1) first = last = kNoWord;
        SAL_SetFPGARegister(ctx, kRegReadoutWindow, 0x20000u + (b << 14) + (last << 7) + first);
    }

    setMetadata(ctx, 7, 7);
    setMetadata(ctx, 8, ctx->width);
    setMetadata(ctx, 9, ctx->height);
    setMetadata(ctx, 10, ctx->offset_x);
    setMetadata(ctx, 11, ctx->offset_y);
    setMetadata(ctx, 12, 0);
    // The entries above left the selector on 12; without this write the application's next
    // metadata value would land there.
    SAL_SetFPGARegister(ctx, kRegMetadataSelector, ctx->user_metadata_selector);
    return 0;
}
