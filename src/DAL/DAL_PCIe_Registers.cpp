// Register access, identity, the notification event hand-over and the serial port.
#include <cstring>

#include "Base/zyApiLog.h"
#include "DAL/DAL_PCIe.h"
#include "DAL/DAL_PCIe_Data.h"
#include "Platform/Platform.h"

namespace {

// Talks to the driver through fixed-layout parameter blocks, written byte by byte in little-endian
// order. The register read and write carry the identity query and the serial transfer, which
// return the first failed read's status. Starting creates the notification event that the worker's
// round waits on and hands it to the driver; stopping sends the stop request and then closes that
// event.
void putU32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Region 0, byte offset index * 4, width 4, count 1; the value at 16 for writes.
void fillRegisterBlock(uint8_t *block, uint32_t index) {
    // Clears just the 16 header bytes; in the 20-byte write block the caller fills the last four.
    std::memset(block, 0, 16);
    // Registers are addressed in bytes: index 3 gives offset 12, stored as 0C 00 00 00.
    putU32(block + 4, index * 4);
    putU32(block + 8, 4);
    putU32(block + 12, 1);
}

// Swaps the byte order: 0x11223344 becomes 0x44332211.
uint32_t reverseBytes(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The lens port answers within a few bit times; a port that stays busy past
// this many reads (the last ones 1 ms apart) is reported as a time-out.
constexpr uint32_t kSerialFastPolls = 100;
constexpr uint32_t kSerialSlowPolls = 200;

}  // namespace

// The result lands in a local first, so *value keeps its old content when the request fails.
uint32_t GetReg_PCIe_PLDA(dalctx *ctx, uint32_t index, uint32_t *value) {
    uint8_t block[16];
    fillRegisterBlock(block, index);
    uint32_t result = 0, returned = 0;
    if (!plat::deviceIoControl(ctx->file, IOCTL_CAM_REG_READ, block, sizeof block, &result, sizeof result, &returned))
        return ZY_STATUS_DRIVER_REQUEST_FAILED;
    *value = result;
    return ZY_STATUS_OK;
}

uint32_t SetReg_PCIe_PLDA(dalctx *ctx, uint32_t index, uint32_t value) {
    uint8_t block[20];
    fillRegisterBlock(block, index);
    putU32(block + 16, value);
    uint32_t returned = 0;
    if (!plat::deviceIoControl(ctx->file, IOCTL_CAM_REG_WRITE, block, sizeof block, nullptr, 0, &returned))
        return ZY_STATUS_DRIVER_REQUEST_FAILED;
    return ZY_STATUS_OK;
}

// The user id is read first, so a failure on the serial number returns with *camera_user_id
// already filled in.
uint32_t GetDeviceIdentity_PCIe_PLDA(dalctx *ctx, uint32_t *camera_sn, uint32_t *camera_user_id) {
    uint32_t status = GetReg_PCIe_PLDA(ctx, FPGA_REG_DEVICE_USER_ID, camera_user_id);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on DAL_PCIe call (%d) - GetReg_PCIe_PLDA(ctx, FPGA_REG_DEVICE_USER_ID, camera_user_id)\n",
                 static_cast<int>(status));
        return status;
    }
    *camera_user_id = reverseBytes(*camera_user_id);
    status = GetReg_PCIe_PLDA(ctx, FPGA_REG_DEVICE_SERIAL_NUMBER, camera_sn);
    if (status != ZY_STATUS_OK) {
        zyApiLog("Error on DAL_PCIe call (%d) - GetReg_PCIe_PLDA(ctx, FPGA_REG_DEVICE_SERIAL_NUMBER, camera_sn)\n",
                 static_cast<int>(status));
        return status;
    }
    *camera_sn = reverseBytes(*camera_sn);
    return ZY_STATUS_OK;
}

uint32_t StartAcquisition_PCIe_PLDA(dalctx *ctx) {
    DAL_PCIe_Data *data = ctx->data;
    // Stored before the driver is asked, so when a request below fails the handle stays in the
    // block until StopAcquisition_PCIe_PLDA closes it.
    data->hKernelEvent = plat::createEvent(true, false);
    if (data->hKernelEvent == nullptr) {
        zyApiLog("Failed to initialize hKernelEvent handle.\n");
        return ZY_STATUS_ERROR;
    }
    uint8_t handle_value[8];
    // Widened to 64 bits, so the driver gets eight bytes whatever the pointer size.
    putU64(handle_value, reinterpret_cast<uintptr_t>(data->hKernelEvent));
    uint32_t returned = 0;
    if (!plat::deviceIoControl(ctx->file, IOCTL_CAM_SET_EVENT, handle_value, sizeof handle_value, nullptr, 0,
                               &returned))
        return ZY_STATUS_DRIVER_REQUEST_FAILED;
    // One buffer serves as input and output. The fields fill 28 bytes and the last four stay zero.
    uint8_t source[32] = {};
    putU64(source + 0, reinterpret_cast<uintptr_t>(ctx->file));
    putU64(source + 8, 2);
    putU32(source + 16, 52);
    putU32(source + 20, 0xFFFFFFFFu);
    putU32(source + 24, 0);
    if (!plat::deviceIoControl(ctx->file, IOCTL_CAM_EVENT_SOURCE, source, sizeof source, source, sizeof source,
                               &returned))
        return ZY_STATUS_DRIVER_REQUEST_FAILED;
    return ZY_STATUS_OK;
}

uint32_t StopAcquisition_PCIe_PLDA(dalctx *ctx) {
    zyApiLog("StopAcquisition_PCIe_PLDA <----\n");
    uint8_t in = 0, out = 0;
    uint32_t returned = 0;
    // Sent while the event is still open. Its result is not looked at, so the event is closed and
    // OK returned either way.
    plat::deviceIoControl(ctx->file, IOCTL_CAM_STOP, &in, 1, &out, 1, &returned);
    if (ctx->data->hKernelEvent != nullptr) plat::closeHandle(ctx->data->hKernelEvent);
    // Null tells WakeDeviceEvents_PCIe_PLDA and WaitDeviceEventsHandedOver_PCIe_PLDA that there is
    // no event, and keeps a second stop from closing it twice.
    ctx->data->hKernelEvent = nullptr;
    zyApiLog("<---- StopAcquisition_PCIe_PLDA\n");
    return ZY_STATUS_OK;
}

uint32_t SerialTransfer_PCIe_PLDA(dalctx *ctx, uint16_t wr_dat, uint16_t *rd_dat, int8_t flag0, int8_t flag1,
                                  int8_t flag2, int8_t flag3, uint16_t timing) {
    // The fields are added, not masked, so wr_dat must stay within 0xFF and each flag at 0 or 1,
    // or they carry into their neighbours. With wr_dat 0x41, flag0 1, timing 2 and the rest 0, the
    // word is 0x41 + 0x100 + 0x200 + 0x4000 = 0x4341.
    uint32_t word = static_cast<uint32_t>(wr_dat) + 0x100u + static_cast<uint32_t>(flag0) * 0x200u +
                    static_cast<uint32_t>(flag1) * 0x400u + static_cast<uint32_t>(flag2) * 0x800u +
                    static_cast<uint32_t>(flag3) * 0x1000u + static_cast<uint32_t>(timing) * 0x2000u;
    SetReg_PCIe_PLDA(ctx, FPGA_REG_SERIAL_PORT, word);
    uint32_t value = 0;
    for (uint32_t poll = 0;; ++poll) {
        uint32_t status = GetReg_PCIe_PLDA(ctx, FPGA_REG_SERIAL_PORT, &value);
        if (status != ZY_STATUS_OK) return status;
        // The bit set by the 0x100 in the written word reads back as busy until the transfer is
        // over.
        if ((value & 0x100u) == 0) break;
        // Polls 0 to 99 run back to back, later ones sleep 1 ms after each read, and the 300th
        // busy read gives up without another sleep.
        if (poll + 1 >= kSerialFastPolls + kSerialSlowPolls) return ZY_STATUS_TIMEOUT;
        if (poll >= kSerialFastPolls) plat::sleepMs(1);
    }
    // Read once more after busy has cleared, so the answer does not come from the read that was
    // watching the bit.
    uint32_t status = GetReg_PCIe_PLDA(ctx, FPGA_REG_SERIAL_PORT, &value);
    if (status != ZY_STATUS_OK) return status;
    *rd_dat = static_cast<uint16_t>(value & 0xFFFFu);
    return ZY_STATUS_OK;
}
