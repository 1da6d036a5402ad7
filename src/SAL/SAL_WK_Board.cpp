// Camera board entries: identity, temperature, timestamp, acquisition, the DMA
// queue, user metadata and the two-wire engine.
#include <cstdio>
#include <cstring>

#include "Base/zyApiLog.h"
#include "DAL/DAL_PCIe_Buffer.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "SAL/SAL_WK_Board.h"

namespace {

constexpr uint32_t kAcqStart = 20;
constexpr uint32_t kAcqStopRequest = 48;
constexpr uint32_t kAcqForcedStop = 8;
constexpr uint32_t kAcqStopPendingBits = 0x7000u;  // bits 12..14
constexpr uint32_t kAcqStillActiveBit = 0x800u;    // bit 11
constexpr uint32_t kStopPolls = 300;
// 300 polls of 10 ms give each of the two stop phases about 3 seconds.
constexpr uint32_t kStopPollMs = 10;

constexpr uint32_t kQueueFlush = 0x20000000u;
constexpr uint32_t kDmaStatusError = 1u << 17;
constexpr uint32_t kMetadataEntries = 1024;

constexpr uint32_t kTwoWireBusy = 0x200u;  // bit 9
constexpr uint32_t kTwoWireMaxBytes = 100;
// A byte at 100 kHz takes about 90 us. An engine still busy after these polls
// (the slow ones 1 ms apart, about 100 ms in all) is stuck: ZY_STATUS_TIMEOUT.
constexpr uint32_t kTwoWireFastPolls = 100;
constexpr uint32_t kTwoWireSlowPolls = 100;

// Direct accesses are skipped when a driver entry is missing; reads then give 0.
void regWrite(salctx *ctx, uint32_t reg, uint32_t value) {
    // The driver's status is not passed on. Code that must react to a failed write, such as
    // SAL_WK_QueueBuffer, calls SetReg itself.
    if (SAL_HasRegisterAccess(ctx)) ctx->dalhand->SetReg(ctx->dalctx, reg, value);
}

// Delivers 0 with the failure status when the read could not be made.
uint32_t regRead(salctx *ctx, uint32_t reg, uint32_t *value) {
    *value = 0;
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    // Read into a local first, so that whatever a failing GetReg leaves behind does not reach the
    // caller.
    uint32_t v = 0;
    uint32_t status = ctx->dalhand->GetReg(ctx->dalctx, reg, &v);
    if (status == ZY_STATUS_OK) *value = v;
    return status;
}

// A bounded copy that zero-fills the rest and leaves a text that fills the buffer unterminated.
void copyText(char *buffer, uint32_t size, const char *text) { std::strncpy(buffer, text, size); }

// The digits are hexadecimal and the top byte decides about the suffix: 0x80000110 with kind 0x80
// and _cust-hqd gives 01.10_cust-hqd. With another top byte the suffix is left out.
void formatVersion(char *out, size_t n, uint32_t word, uint32_t suffixKind, const char *suffix) {
    std::snprintf(out, n, "%02x.%02x%s", (word >> 8) & 0xFFu, word & 0xFFu, (word >> 24) == suffixKind ? suffix : "");
}

// The erase takes the whole 64 KiB sector, so an identity word must be alone in it. A failed erase
// skips the write; after a successful one the old value is gone even if the write fails.
uint32_t writeIdentityWord(salctx *ctx, uint32_t address, uint32_t value) {
    uint32_t status = SAL_Flash_Sector_Erase(ctx, address);
    if (status == ZY_STATUS_OK) status = SAL_Flash_Write32(ctx, address, value);
    return status;
}

// Delivers 0 on failure, so a getter that ignores the status shows 0 for an unreadable word.
uint32_t readIdentityWord(salctx *ctx, uint32_t address, uint32_t *value) {
    uint32_t v = 0;
    uint32_t status = SAL_Flash_Read32(ctx, address, &v);
    *value = status == ZY_STATUS_OK ? v : 0;
    return status;
}

// Waits for two-wire bit 9 to clear; print_index >= 0 writes it on every poll.
uint32_t waitTwoWireIdle(salctx *ctx, int print_index, uint32_t *last) {
    // The first 100 polls run back to back because a byte takes well under a millisecond; sleeping
    // from the start would add at least that much to a byte still in progress.
    for (uint32_t i = 0; i < kTwoWireFastPolls + kTwoWireSlowPolls; ++i) {
        uint32_t status = regRead(ctx, FPGA_REG_TWO_WIRE, last);
        if (print_index >= 0) std::printf("%i", print_index);
        if (status != ZY_STATUS_OK) return status;
        if ((*last & kTwoWireBusy) == 0) return ZY_STATUS_OK;
        if (i >= kTwoWireFastPolls) plat::sleepMs(1);
    }
    return ZY_STATUS_TIMEOUT;
}

}  // namespace

// size gives the buffer's capacity and is left unchanged. The text needs 7 bytes with its
// terminator; a capacity of 6 delivers it without one.
uint32_t SAL_WK_GetDeviceType(salctx *ctx, char *buffer, uint32_t *size) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(buffer, "val", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(size, "size", "SAL\\SAL_WK");
    copyText(buffer, *size, "Camera");
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceModelName(salctx *ctx, char *buffer, uint32_t *size) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(buffer, "val", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(size, "size", "SAL\\SAL_WK");
    copyText(buffer, *size, "WK200");
    return ZY_STATUS_OK;
}

// Unlike the type and model entries, this one also reports the text's length through size: 2 when
// the buffer holds at least 2 bytes. The count is bounded by the capacity because the copy may
// lack a terminator.
uint32_t SAL_WK_GetDeviceFamilyName(salctx *ctx, char *buffer, uint32_t *size) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(buffer, "val", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(size, "size", "SAL\\SAL_WK");
    copyText(buffer, *size, "WK");
    *size = static_cast<uint32_t>(strnlen(buffer, *size));
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceVersion(salctx *ctx, char *buffer, uint32_t *size) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(buffer, "val", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(size, "size", "SAL\\SAL_WK");
    // The longest text, such as 01.10_cust-hqd, takes 15 bytes with its terminator, so a capacity
    // of 20 holds it whole.
    if (*size < 20) {
        zyApiLog("SAL_WK_GetDeviceVersion buffer too short\n");
        return ZY_STATUS_BAD_ARGUMENT;
    }
    uint32_t word = 0;
    // A failed read leaves word at 0, and the text is then 00.00.
    readIdentityWord(ctx, FLASH_MEM_DEVICE_VERSION, &word);
    char text[32];
    formatVersion(text, sizeof text, word, 0x80, "_cust-hqd");
    copyText(buffer, *size, text);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceFirmwareVersion(salctx *ctx, char *buffer, uint32_t *size) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(buffer, "val", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(size, "size", "SAL\\SAL_WK");
    if (*size < 20) {
        zyApiLog("SAL_WK_GetDeviceFirmwareVersion buffer too short\n");
        return ZY_STATUS_BAD_ARGUMENT;
    }
    uint32_t word = 0;
    regRead(ctx, FPGA_REG_FIRMWARE_VERSION, &word);
    char text[32];
    formatVersion(text, sizeof text, word, 0x08, "_Golden");
    copyText(buffer, *size, text);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceSerialNumber(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    readIdentityWord(ctx, FLASH_MEM_SERIAL_NUMBER, value);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceUserID(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    readIdentityWord(ctx, FLASH_MEM_USER_ID, value);
    return ZY_STATUS_OK;
}

// Register 20 is written with 1 and given 20 ms before the halves are read; keep that order. The
// result is assigned after both reads succeeded, so a failure delivers 0 and not one half. A high
// half of 1 and a low half of 2 join to 0x100000002.
uint32_t SAL_WK_GetDeviceID(salctx *ctx, uint64_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    *value = 0;
    regWrite(ctx, FPGA_REG_DEVICE_ID_LO, 1);
    plat::sleepMs(20);
    uint32_t lo = 0, hi = 0;
    uint32_t status = regRead(ctx, FPGA_REG_DEVICE_ID_LO, &lo);
    if (status == ZY_STATUS_OK) status = regRead(ctx, FPGA_REG_DEVICE_ID_HI, &hi);
    if (status != ZY_STATUS_OK) return status;
    *value = (static_cast<uint64_t>(hi) << 32) | lo;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_SetDeviceUserID(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return writeIdentityWord(ctx, FLASH_MEM_USER_ID, value);
}

uint32_t SAL_WK_SetDeviceSerialNumber(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return writeIdentityWord(ctx, FLASH_MEM_SERIAL_NUMBER, value);
}

uint32_t SAL_WK_SetDeviceVersion(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return writeIdentityWord(ctx, FLASH_MEM_DEVICE_VERSION, value);
}

uint32_t SAL_WK_GetDeviceTemperatureSelector(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    *value = ctx->temperature_selector;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_SetDeviceTemperatureSelector(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    // Keeps out selectors for which SAL_WK_GetDeviceTemperature has no branch.
    if (value > 1) return ZY_STATUS_UNSUPPORTED;
    ctx->temperature_selector = value;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceTemperatureOffset(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    // Copies the bits, not the number; memcpy does this without the aliasing trouble of a pointer
    // cast.
    std::memcpy(value, &ctx->temperature_offset, sizeof *value);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_SetDeviceTemperatureOffset(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    std::memcpy(&ctx->temperature_offset, value, sizeof ctx->temperature_offset);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDeviceTemperature(salctx *ctx, float *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    if (ctx->temperature_selector == 0) {
        // The count is in periods of the LVDS clock: without a frequency there is no temperature.
        if (!(ctx->frequency > 0.0f)) {
            zyApiLog("SAL_WK_GetDeviceTemperature - no sensor clock frequency\n");
            return ZY_STATUS_REQUEST_FAILED;
        }
        uint16_t lo = 0, hi = 0;
        uint32_t status = SAL_GetSensorRegister(ctx, 101, &lo);
        if (status == ZY_STATUS_OK) status = SAL_GetSensorRegister(ctx, 102, &hi);
        if (status != ZY_STATUS_OK) return status;
        // Register 101 holds the low part and 102 the high part: 208 and 7 give 7 * 256 + 208 =
        // 2000.
        const uint32_t count = static_cast<uint32_t>(hi) * 256u + lo;
        // At 240 MHz k is 40 / 20 = 2 and k2 is 0.6, so a count of 2000 gives 1200 before the
        // offset is subtracted. At 480 MHz the factor halves to 0.3, since the same count then
        // spans half the time.
        const float k = 40.0f / (ctx->frequency / 12.0f);
        const float k2 = static_cast<float>(static_cast<double>(k) * 0.3);
        *value = k2 * static_cast<float>(count) - ctx->temperature_offset;
        return ZY_STATUS_OK;
    }
    if (ctx->temperature_selector == 1) {
        uint32_t raw = 0;
        uint32_t status = regRead(ctx, FPGA_REG_BOARD_TEMPERATURE, &raw);
        if (status != ZY_STATUS_OK) return status;
        // The cast drops bits 12 to 15 of the raw value and the two factors divide by 256, so the
        // result is the low 12 bits over 16: 0x190 becomes 0x1900, or 6400, and then 25.0.
        // temperature_offset plays no part here.
        const uint16_t shifted = static_cast<uint16_t>((raw & 0xFFFFu) << 4);
        *value = static_cast<float>(shifted * 0.0625 * 0.0625);
        return ZY_STATUS_OK;
    }
    zyApiLog("SAL_WK_GetDeviceTemperature - invalid sensor selector\n");
    return ZY_STATUS_UNSUPPORTED;
}

uint32_t SAL_WK_GetDeviceTimestamp(salctx *ctx, uint64_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    *value = 0;
    uint32_t lo = 0, hi = 0;
    uint32_t status = regRead(ctx, FPGA_REG_TIMESTAMP_LO, &lo);
    if (status == ZY_STATUS_OK) status = regRead(ctx, FPGA_REG_TIMESTAMP_HI, &hi);
    if (status != ZY_STATUS_OK) return status;
    *value = (static_cast<uint64_t>(hi) << 32) | lo;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDmaPendingCount(salctx *ctx, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    *value = 0;
    uint32_t word = 0;
    uint32_t status = regRead(ctx, FPGA_REG_DMA_STATUS, &word);
    if (status != ZY_STATUS_OK) return status;
    // An error bit hides the count: the caller gets 0 and ZY_STATUS_UNSUPPORTED. Otherwise the ten
    // bits from bit 7 up are the count, so 0x180 means 3.
    if (word & kDmaStatusError) return ZY_STATUS_UNSUPPORTED;
    *value = (word >> 7) & 0x3FFu;
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_GetDmaCompletion(salctx *ctx, uint32_t *high, uint32_t *low) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(high, "high", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(low, "low", "SAL\\SAL_WK");
    uint32_t word = 0;
    // A failed read leaves word at 0, so both outputs are 0 beside the status. 0x0C000005 splits
    // into high 3 and low 5.
    uint32_t status = regRead(ctx, FPGA_REG_DMA_COMPLETION, &word);
    *high = word >> 26;
    *low = word & 0x3Fu;
    return status;
}

uint32_t SAL_WK_SetUserMetadataSelector(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (value >= kMetadataEntries) return ZY_STATUS_BAD_VALUE;
    // The context copy has to match the register, since a window update writes it back; a refused
    // value changes neither.
    ctx->user_metadata_selector = value;
    regWrite(ctx, FPGA_REG_USER_METADATA_SELECTOR, value);
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_SetUserMetadataValue(salctx *ctx, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    regWrite(ctx, FPGA_REG_USER_METADATA_VALUE, value);
    return ZY_STATUS_OK;
}

// The order counts: the sensor register first, then the arm register and the exposure mode, and
// the start command last, when the rest is in place.
uint32_t SAL_WK_StartAcquisition(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    SAL_SetSensorRegister(ctx, 93, 0);
    plat::sleepMs(1);
    regWrite(ctx, FPGA_REG_ACQ_ARM, 511);
    uint32_t mode = 0;
    regRead(ctx, FPGA_REG_EXPOSURE_MODE, &mode);
    // Bits 2 and 3 are kept, while the low two bits are written as 0 and, 1 ms later, both set. A
    // mode read as 11 gives m = 2, written as 8 and then as 11.
    const uint32_t m = (mode >> 2) & 3u;
    regWrite(ctx, FPGA_REG_EXPOSURE_MODE, m * 4);
    plat::sleepMs(1);
    regWrite(ctx, FPGA_REG_EXPOSURE_MODE, m * 4 + 3);
    regWrite(ctx, FPGA_REG_ACQ_CONTROL, kAcqStart);
    return ZY_STATUS_OK;
}

// Asks for a stop, then forces one; a board that stays active even then is reported.
uint32_t SAL_WK_StopAcquisition(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    zyApiLog("SAL_WK_StopAcquisition <----\n");
    uint32_t result = ZY_STATUS_OK;
    // The request phase waits for bits 12 to 14 to clear. If they do not, the forced phase below
    // sends its own command and waits for bit 11 instead.
    regWrite(ctx, FPGA_REG_ACQ_CONTROL, kAcqStopRequest);
    bool stopped = false;
    for (uint32_t i = 0; i < kStopPolls && !stopped; ++i) {
        uint32_t state = 0;
        // A camera that does not answer has nothing left to stop.
        if (regRead(ctx, FPGA_REG_ACQ_CONTROL, &state) != ZY_STATUS_OK) break;
        stopped = (state & kAcqStopPendingBits) == 0;
        if (!stopped) plat::sleepMs(kStopPollMs);
    }
    // Without register access there is nothing to force, and the result stays OK.
    if (!stopped && SAL_HasRegisterAccess(ctx)) {
        regWrite(ctx, FPGA_REG_ACQ_CONTROL, kAcqForcedStop);
        bool idle = false;
        for (uint32_t i = 0; i < kStopPolls && !idle; ++i) {
            uint32_t state = 0;
            if (regRead(ctx, FPGA_REG_ACQ_CONTROL, &state) != ZY_STATUS_OK) break;
            idle = (state & kAcqStillActiveBit) == 0;
            if (!idle) plat::sleepMs(kStopPollMs);
        }
        if (!idle) {
            zyApiLog("SAL_WK_StopAcquisition - acquisition still active after the forced stop\n");
            result = ZY_STATUS_TIMEOUT;
        }
    }
    zyApiLog("<---- SAL_WK_StopAcquisition\n");
    return result;
}

uint32_t SAL_WK_FlushQueue(salctx *ctx, uint32_t operation) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    // The records are not touched here: a queued buffer still has held at 1 after this call.
    regWrite(ctx, FPGA_REG_DMA_QUEUE, kQueueFlush);
    return ZY_STATUS_OK;
}

// The push word goes out only when the descriptor words before it arrived:
// a push after a lost address write would send the engine to a stale chain.
uint32_t SAL_WK_QueueBuffer(salctx *ctx, DAL_PCIe_Buffer *record) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    ZY_CHECK_VALUE(record, "record", "SAL\\SAL_WK");
    // Returns before the record is claimed, so held keeps its value.
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_OK;
    // A buffer the camera holds already would be filled twice and named by two events.
    if (record->held.exchange(1) != 0) {
        // The atomic exchange lets one of two concurrent callers through; the other sees 1 and
        // ends here.
        zyApiLog("SAL_WK_QueueBuffer buffer %u is queued already\n", record->index);
        return ZY_STATUS_REQUEST_FAILED;
    }
    // The count sits in the low bits, the index from bit 14 and the flags in bits 26 and 27; the
    // 65536 added to the index sets bit 30. Index 3 with count 5 and no flags gives 0x4000C005.
    // The fields are added without masks, so the index must stay below 4096 and the count below
    // 16384, or they run into their neighbours.
    const uint32_t push = static_cast<uint32_t>(record->queue_flag1) * (1u << 26) +
                          static_cast<uint32_t>(record->queue_flag2) * (1u << 27) +
                          (record->index + 65536u) * (1u << 14) + record->queue_count;
    // Row order is write order; the push has to stay last because it makes the board use the other
    // three.
    const uint32_t writes[4][2] = {{FPGA_REG_DMA_DESC_LO, record->desc_bus_lo},
                                   {FPGA_REG_DMA_DESC_HI, record->desc_bus_hi},
                                   {FPGA_REG_DMA_LENGTH, record->size},
                                   {FPGA_REG_DMA_QUEUE, push}};
    for (const auto &w : writes) {
        uint32_t status = ctx->dalhand->SetReg(ctx->dalctx, w[0], w[1]);
        if (status != ZY_STATUS_OK) {
            zyApiLog("Error on SAL call (%d) - SAL_SetFPGARegister(ctx, %u, 0x%x)\n", static_cast<int>(status), w[0],
                     w[1]);
            // Gives the claim back so that the buffer can be queued again.
            record->held.store(0);
            return status;
        }
    }
    return ZY_STATUS_OK;
}

uint32_t SAL_WK_TwoWireTransfer(salctx *ctx, uint8_t device_address, uint8_t read_flag, uint8_t *bytes,
                                uint32_t count) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    if (bytes == nullptr || count > kTwoWireMaxBytes) return ZY_STATUS_BAD_VALUE;
    // Any non-zero flag means a read; a wider value would spill into the command bits.
    const uint32_t rd = read_flag ? 1u : 0u;
    uint32_t last = 0;
    // The address is passed unshifted and moves up one bit to make room for the read flag: a read
    // from 0x50 gives 0xA1, sent as 0x5A1.
    regWrite(ctx, FPGA_REG_TWO_WIRE, ((static_cast<uint32_t>(device_address) * 2u) | rd) + 0x500u);
    uint32_t status = waitTwoWireIdle(ctx, -1, &last);
    for (uint32_t i = 0; i < count && status == ZY_STATUS_OK; ++i) {
        const uint32_t data = rd ? 0u : bytes[i];
        // The last byte carries 0x200 and a read adds 0x800: a one-byte read sends 0xE00, while
        // data byte 0x12 in the middle of a write sends 0x412. Written, bit 9 marks the last byte;
        // read back, it means busy.
        regWrite(ctx, FPGA_REG_TWO_WIRE, data + rd * 0x800u + 0x400u + (i + 1 == count ? 0x200u : 0u));
        status = waitTwoWireIdle(ctx, static_cast<int>(i), &last);
        // The engine returns the byte in bits 1 to 8. This runs for writes as well, so the
        // caller's buffer is replaced in both directions and must be writable.
        if (status == ZY_STATUS_OK) bytes[i] = static_cast<uint8_t>((last >> 1) & 0xFFu);
    }
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - waitTwoWireIdle(ctx)\n", static_cast<int>(status));
        return status;
    }
    return ZY_STATUS_OK;
}
