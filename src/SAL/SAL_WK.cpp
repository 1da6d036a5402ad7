// Camera board: the table fill, the reserved slots and the register access
// every board and sensor operation is built on.
#include "Base/zyApiLog.h"
#include "Platform/Platform.h"
#include "SAL/SAL.h"
#include "SAL/SAL_WK_Board.h"

namespace {

// Fills the handler table with the board's functions and provides the register access that sensor
// models build on. FPGA registers go straight to the driver entries in dalhand, while sensor
// registers share one SPI engine behind FPGA_REG_SENSOR_SPI, which must be idle before a command
// is written and again before an answer is read. Link training pulses a bit in the sensor control
// register and then watches the link status. The salctx carries the shared state: driver handles,
// sensor kind and register width.
constexpr uint32_t kSensorSpiBusy = 0x80000000u;

// A sensor SPI transfer takes a few microseconds. An engine that is still busy
// after this many immediate polls and then this many polls 1 ms apart is stuck:
// the access gives up with ZY_STATUS_TIMEOUT (about 100 ms).
constexpr uint32_t kSensorSpiFastPolls = 1000;
constexpr uint32_t kSensorSpiSlowPolls = 100;

// Training gets 1001 polls of registers 17 and 19, 1 ms apart.
constexpr uint32_t kTrainingPolls = 1001;

// Returns a driver error at once with its own status, so ZY_STATUS_TIMEOUT means that the engine
// kept answering but showed bit 31 set on all 1100 polls.
uint32_t waitSensorSpiIdle(salctx *ctx) {
    for (uint32_t i = 0; i < kSensorSpiFastPolls + kSensorSpiSlowPolls; ++i) {
        uint32_t v = 0;
        uint32_t status = ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SENSOR_SPI, &v);
        if (status != ZY_STATUS_OK) return status;
        if ((v & kSensorSpiBusy) == 0) return ZY_STATUS_OK;
        if (i >= kSensorSpiFastPolls) plat::sleepMs(1);
    }
    return ZY_STATUS_TIMEOUT;
}

// The caller must have checked ctx. Write and read are tested apart because SAL_SetSensorControl
// needs only the write entry.
bool hasWrite(const salctx *ctx) { return ctx->dalctx && ctx->dalhand && ctx->dalhand->SetReg; }
bool hasRead(const salctx *ctx) { return ctx->dalctx && ctx->dalhand && ctx->dalhand->GetReg; }

// The command's shift and the read mask are both computed from 16 - width, so the width is checked
// before either is used.
bool validWidth(uint16_t w) { return w == 8 || w == 16; }

// For the CMV20000 kind only the low 16 bits count: 0x00010000 becomes 0 there, but stays non-zero
// for other kinds.
uint32_t trainingWord(const salctx *ctx, uint32_t v) {
    return ctx->sensor_kind == SAL_SENSOR_KIND_CMV20000 ? (v & 0xFFFFu) : v;
}

// Gives the reserved slot a callable function that reports its status instead of leaving the
// pointer unset.
uint32_t SAL_WK_Spare38(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return ZY_STATUS_NOT_IMPLEMENTED;
}

uint32_t SAL_WK_Spare39(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return ZY_STATUS_NOT_IMPLEMENTED;
}

uint32_t SAL_WK_Spare40(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return ZY_STATUS_NOT_IMPLEMENTED;
}

// Kept doing nothing: zyStopAcquisition leaves the board running; the close stops it.
uint32_t SAL_WK_StreamStop(salctx *ctx) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    return ZY_STATUS_NOT_IMPLEMENTED;
}

}  // namespace

// Accepts a null ctx and demands both driver entries, so even a plain write through
// SAL_SetFPGARegister is refused when reading is impossible.
bool SAL_HasRegisterAccess(const salctx *ctx) { return ctx && hasWrite(ctx) && hasRead(ctx); }

// A sensor model calls this first and then assigns its own slots, as SAL_Sensor4096_InitHandlers
// does.
void SAL_WK_InitHandlers(salhand *t) {
    t->StopAcquisition = SAL_WK_StopAcquisition;
    t->GetDeviceType = SAL_WK_GetDeviceType;
    t->GetDeviceModelName = SAL_WK_GetDeviceModelName;
    t->GetDeviceFamilyName = SAL_WK_GetDeviceFamilyName;
    t->GetDeviceVersion = SAL_WK_GetDeviceVersion;
    t->GetDeviceFirmwareVersion = SAL_WK_GetDeviceFirmwareVersion;
    t->GetDeviceSerialNumber = SAL_WK_GetDeviceSerialNumber;
    t->GetDeviceID = SAL_WK_GetDeviceID;
    t->GetDeviceUserID = SAL_WK_GetDeviceUserID;
    t->GetDeviceTemperatureSelector = SAL_WK_GetDeviceTemperatureSelector;
    t->GetDeviceTemperatureOffset = SAL_WK_GetDeviceTemperatureOffset;
    t->GetDeviceTemperature = SAL_WK_GetDeviceTemperature;
    t->GetDeviceTimestamp = SAL_WK_GetDeviceTimestamp;
    t->GetDmaPendingCount = SAL_WK_GetDmaPendingCount;
    t->GetDmaCompletion = SAL_WK_GetDmaCompletion;
    t->SetDeviceTemperatureSelector = SAL_WK_SetDeviceTemperatureSelector;
    t->SetDeviceTemperatureOffset = SAL_WK_SetDeviceTemperatureOffset;
    t->SetDeviceUserID = SAL_WK_SetDeviceUserID;
    t->SetDeviceSerialNumber = SAL_WK_SetDeviceSerialNumber;
    t->SetDeviceVersion = SAL_WK_SetDeviceVersion;
    t->FlushQueue = SAL_WK_FlushQueue;
    t->QueueBuffer = SAL_WK_QueueBuffer;
    t->Spare38 = SAL_WK_Spare38;
    t->Spare39 = SAL_WK_Spare39;
    t->Spare40 = SAL_WK_Spare40;
    t->StartAcquisition = SAL_WK_StartAcquisition;
    t->StreamStop = SAL_WK_StreamStop;
    t->SetUserMetadataSelector = SAL_WK_SetUserMetadataSelector;
    t->SetUserMetadataValue = SAL_WK_SetUserMetadataValue;
    t->SetUserNVMemAddr = SAL_WK_SetUserNVMemAddr;
    t->SetUserNVMemDat = SAL_WK_SetUserNVMemDat;
    t->GetUserNVMemAddr = SAL_WK_GetUserNVMemAddr;
    t->GetUserNVMemDat = SAL_WK_GetUserNVMemDat;
    t->Flash_Write32 = SAL_Flash_Write32;
    t->Flash_Read32 = SAL_Flash_Read32;
    t->Flash_Sector_Erase = SAL_Flash_Sector_Erase;
    t->TwoWireTransfer = SAL_WK_TwoWireTransfer;
    SAL_WK_InitIOHandlers(t);
}

uint32_t SAL_SetFPGARegister(salctx *ctx, uint32_t reg, uint32_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    return ctx->dalhand->SetReg(ctx->dalctx, reg, value);
}

// Access is checked before the value pointer, so a missing driver is reported as
// ZY_STATUS_REQUEST_FAILED even when value is null.
uint32_t SAL_GetFPGARegister(salctx *ctx, uint32_t reg, uint32_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (!SAL_HasRegisterAccess(ctx)) return ZY_STATUS_REQUEST_FAILED;
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    return ctx->dalhand->GetReg(ctx->dalctx, reg, value);
}

// Waits for the previous transfer, not for its own: it returns once the command is handed over,
// and the next sensor access does the waiting.
uint32_t SAL_SetSensorRegister(salctx *ctx, uint32_t reg, uint16_t value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    const uint32_t w = ctx->sensor_register_width;
    // Without a known register width the command word cannot be formed.
    if (!SAL_HasRegisterAccess(ctx) || !validWidth(ctx->sensor_register_width)) return ZY_STATUS_REQUEST_FAILED;
    // A register above 127 or, at width 8, a value above 255 would carry into neighbouring fields
    // of the command word; 256 << 8 already reaches bit 16.
    if (reg > 127 || (w == 8 && value > 255)) return ZY_STATUS_BAD_VALUE;
    uint32_t status = waitSensorSpiIdle(ctx);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - waitSensorSpiIdle(ctx)\n", static_cast<int>(status));
        return status;
    }
    // The upper half holds register, write bit 0x80 and width, the lower half the left-aligned
    // value. Register 93 with value 0x5555 at width 16 gives 0xAFDD5555; with 0x12 at width 8 it
    // gives 0x9FDD1200.
    const uint32_t command = ((reg + 0x8F80u + w * 512u) << 16) + (static_cast<uint32_t>(value) << (16 - w));
    return ctx->dalhand->SetReg(ctx->dalctx, FPGA_REG_SENSOR_SPI, command);
}

// Leaves *value untouched on every failure.
uint32_t SAL_GetSensorRegister(salctx *ctx, uint32_t reg, uint16_t *value) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    const uint32_t w = ctx->sensor_register_width;
    if (!SAL_HasRegisterAccess(ctx) || !validWidth(ctx->sensor_register_width)) return ZY_STATUS_REQUEST_FAILED;
    if (reg > 127) return ZY_STATUS_BAD_VALUE;
    ZY_CHECK_VALUE(value, "val", "SAL\\SAL_WK");
    uint32_t status = waitSensorSpiIdle(ctx);
    if (status == ZY_STATUS_OK) {
        // The base 0x8F00 lacks the 0x80 that marks a write, so register 93 at width 16 is
        // requested with 0xAF5D0000.
        status = ctx->dalhand->SetReg(ctx->dalctx, FPGA_REG_SENSOR_SPI, (reg + 0x8F00u + w * 512u) << 16);
        if (status != ZY_STATUS_OK) return status;
        // The answer comes back in the same register, so it may be read only after the engine is
        // idle again.
        status = waitSensorSpiIdle(ctx);
    }
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on SAL call (%d) - waitSensorSpiIdle(ctx)\n", static_cast<int>(status));
        return status;
    }
    uint32_t v = 0;
    status = ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SENSOR_SPI, &v);
    if (status != ZY_STATUS_OK) return status;
    *value = static_cast<uint16_t>(v & (0xFFFFu >> (16 - w)));
    return ZY_STATUS_OK;
}

// Packs the fields without masking, so run and train must be 0 or 1; (1, 0, 2) writes 9. A skipped
// or failed write still returns ZY_STATUS_OK.
uint32_t SAL_SetSensorControl(salctx *ctx, uint32_t run, uint32_t train, uint32_t mode) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    if (hasWrite(ctx)) ctx->dalhand->SetReg(ctx->dalctx, FPGA_REG_SENSOR_CONTROL, run + 2 * train + 4 * mode);
    return ZY_STATUS_OK;
}

// Returns 0 for a trained link and 1 for a failed one, and leaves retries to the caller.
// InitSensor repeats its whole power-up sequence on any non-zero result.
uint32_t SAL_WaitSerdesTraining(salctx *ctx, uint32_t mode) {
    ZY_CHECK_VALUE(ctx, "ctx", "SAL\\SAL_WK");
    // Raises the train bit for about 1 ms with run kept on; mode 2 writes 11 and then 9.
    if (hasWrite(ctx)) ctx->dalhand->SetReg(ctx->dalctx, FPGA_REG_SENSOR_CONTROL, mode * 4 + 3);
    plat::sleepMs(1);
    if (hasWrite(ctx)) ctx->dalhand->SetReg(ctx->dalctx, FPGA_REG_SENSOR_CONTROL, mode * 4 + 1);

    bool phaseOne = false;
    for (uint32_t i = 0; i < kTrainingPolls && !phaseOne; ++i) {
        // Both words restart at 0 on each poll, so without a read entry the loop runs out after
        // about a second and reports failure.
        uint32_t a = 0, s = 0;
        if (hasRead(ctx)) {
            ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SENSOR_CONTROL, &a);
            ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SERDES_STATUS, &s);
        }
        phaseOne = (s & 1u) != 0 && trainingWord(ctx, a) != 0;
        if (!phaseOne) plat::sleepMs(1);
    }
    if (!phaseOne) return 1;

    uint32_t lock = 0, s = 0;
    if (hasRead(ctx)) {
        ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SERDES_LOCK, &lock);
        ctx->dalhand->GetReg(ctx->dalctx, FPGA_REG_SERDES_STATUS, &s);
    }
    // The lock word and status bit 1 are sampled once, not polled, so both must already be set
    // when the first phase ends.
    return (trainingWord(ctx, lock) != 0 && (s & 2u) != 0) ? 0 : 1;
}
