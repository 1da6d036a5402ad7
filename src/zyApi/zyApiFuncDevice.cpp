// Device open, layer binding, initialisation and close.
#include <cstdio>
#include <cstring>
#include <new>

#include "Base/zyApiLog.h"
#include "zyApi/zyApiDevice.h"
#include "zyApi/zyApiParam.h"

namespace {

// The worker sets its flag within a few ms of its creation; it gives up by itself
// after 2000 ms when it cannot see its handle, so this bound lies beyond that.
constexpr uint32_t kWorkerStartLooks = 600;  // x 5 ms
// A worker round lasts at most 200 ms plus its register reads; the close wakes it.
constexpr uint32_t kWorkerStopLooks = 5000;  // x 1 ms
constexpr uint32_t kWorkerJoinMs = 5000;

bool isInvalid(const void *h) { return h == nullptr || h == plat::invalidHandle(); }

// A device on its way to being open: released with its driver access and its handle slot on every
// early return, kept once released.
class PartialOpen {
public:
    explicit PartialOpen(ZyDevice *pDev) : pDev_(pDev) {}
    PartialOpen(const PartialOpen &) = delete;
    PartialOpen &operator=(const PartialOpen &) = delete;
    ~PartialOpen() {
        if (pDev_ == nullptr) return;
        DAL_PCIe_Close(&pDev_->dalctx);
        zyApiFuncReleaseHandle(pDev_->handle_slot);
        delete pDev_;
    }
    ZyDevice *release() {
        ZyDevice *kept = pDev_;
        pDev_ = nullptr;
        return kept;
    }

private:
    ZyDevice *pDev_;
};

}  // namespace

void zyApiFuncSetupDevice(ZyDevice *pDev, ZyDeviceRecord *record) {
    pDev->info = *record;
    DAL_PCIe_InitHandlers(&pDev->dalhand);

    SAL_WK_InitHandlers(&pDev->salhand);
    uint32_t masked = record->serial_number & 0xF00FFu;
    if (masked == 38 || masked == 39) {
        SAL_Sensor4096_InitHandlers(&pDev->salhand);
        pDev->salctx.width = 4096;
        pDev->salctx.height = 3072;
        pDev->salctx.sensor_kind = SAL_SENSOR_KIND_4096;
        pDev->salctx.sensor_register_width = 16;
    } else if (masked == 40 || masked == 41) {
        SAL_CMV20000_InitHandlers(&pDev->salhand);
        pDev->salctx.width = 5120;
        pDev->salctx.height = 3840;
        pDev->salctx.sensor_kind = SAL_SENSOR_KIND_CMV20000;
        pDev->salctx.sensor_register_width = 8;
    } else {
        std::printf(
            "Critical Error: Sensor model was not recognized from SN mask:x%x. Streaming functions will not "
            "be mapped. *******\n",
            masked);
    }
    if (masked >= 38 && masked <= 41) {
        pDev->salctx.offset_x = 0;
        pDev->salctx.offset_y = 0;
        pDev->salctx.output_mode = 0;
        pDev->salctx.User_NVMem_Addr = 0;
    }
    pDev->salctx.dalctx = &pDev->dalctx;
    pDev->salctx.dalhand = &pDev->dalhand;
    pDev->lcctx.dal_ctx = &pDev->dalctx;
    pDev->lcctx.dal_hand = &pDev->dalhand;

    FAL_ZYPAF_Init(&pDev->falctx);
    flash_info info{};
    SAL_WK_GetFlashInfo(&info);
    pDev->falctx._up.Set_PartitionTableOffset(&pDev->falctx, info.partition_table_offset);
    FAL_ZYPAF_Set_LowContext(&pDev->falctx, &pDev->salctx);
    FAL_ZYPAF_Set_FlashSectorSize(&pDev->falctx, info.sector_size);
    pDev->falctx._low.Flash_Write32 = pDev->salhand.Flash_Write32;
    pDev->falctx._low.Flash_Read32 = pDev->salhand.Flash_Read32;
    pDev->falctx._low.Flash_Sector_Erase = pDev->salhand.Flash_Sector_Erase;

    pDev->uslctx.fal_ctx = &pDev->falctx;
    pDev->uslctx.sal_ctx = &pDev->salctx;
    pDev->uslctx.sal_handlers = &pDev->salhand;
    pDev->uslctx.selector = static_cast<USL_userset_selector_e>(0);
    pDev->uslctx.selected_file_id = 0;
}

uint32_t zyApiFuncOpenDeviceByIndex(uint32_t index, ZyDevice **ppDev) {
    // Records past the registry are treated like never-filled ones.
    if (index >= kRegistrySize) return ZY_STATUS_OPEN_FAILED;
    ZyDeviceRecord record;
    {
        std::lock_guard<std::mutex> registry(zyApiFuncRegistryLock());
        record = zyApiFuncRegistry()[index];
    }
    // A second open of a camera would share its driver notification and its
    // buffer records with the first: refused, as another process is refused.
    uint32_t slot = 0;
    if (!zyApiFuncReserveHandle(record.path, &slot)) {
        zyApiLog("zyOpenDevice - device %s is open already in this process\n", record.path);
        return ZY_STATUS_OPEN_FAILED;
    }
    auto *pDev = new (std::nothrow) ZyDevice();
    if (pDev == nullptr) {
        zyApiFuncReleaseHandle(slot);
        return ZY_STATUS_OPEN_FAILED;
    }
    pDev->handle_slot = slot;
    PartialOpen partial(pDev);
    if (DAL_PCIe_Open(&pDev->dalctx, record.path) != ZY_STATUS_OK) return ZY_STATUS_OPEN_FAILED;
    record.handle = pDev->dalctx.file;
    {
        std::lock_guard<std::mutex> registry(zyApiFuncRegistryLock());
        ZyDeviceRecord &stored = zyApiFuncRegistry()[index];
        if (std::strcmp(stored.path, record.path) == 0) stored.handle = record.handle;
    }
    *ppDev = partial.release();
    zyApiFuncSetupDevice(pDev, &record);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncOpenDevice(uint32_t DevId, uint32_t OpenBy, HANDLE *devHandle) {
    uint32_t index = DevId;
    if (OpenBy == ZY_OPEN_BY_SERIAL_NUMBER || OpenBy == ZY_OPEN_BY_USER_ID) {
        std::lock_guard<std::mutex> registry(zyApiFuncRegistryLock());
        const ZyDeviceRecord *records = zyApiFuncRegistry();
        bool found = false;
        for (index = 0; index < kRegistrySize; ++index) {
            uint32_t value = OpenBy == ZY_OPEN_BY_SERIAL_NUMBER ? records[index].serial_number : records[index].user_id;
            if (value == DevId) {
                found = true;
                break;
            }
            if (OpenBy == ZY_OPEN_BY_SERIAL_NUMBER)
                zyApiLog("zyOpenDevice - unmatched device SN:%x (selected:%x)\n", value, DevId);
            else
                zyApiLog("zyOpenDevice - unmatched device UserID:%x (selected:%x)\n", value, DevId);
        }
        if (!found) return ZY_STATUS_NO_DEVICE;
    } else if (OpenBy != ZY_OPEN_BY_INDEX) {
        return ZY_STATUS_BAD_TYPE;
    }
    if (isInvalid(devHandle)) {
        zyApiLog("Fatal error: devHandleisINVALID_HANDLE_VALUE in:zyApi\\zyApi:%d\n", __LINE__);
        return ZY_STATUS_BAD_ARGUMENT;
    }
    // The handle is handed out only once the open has completed.
    *devHandle = plat::invalidHandle();
    ZyDevice *pDev = nullptr;
    uint32_t status = zyApiFuncOpenDeviceByIndex(index, &pDev);
    if (status != ZY_STATUS_OK) return status;
    auto *common = new (std::nothrow) ZyDeviceCommon();
    if (common == nullptr) {
        // Nothing can use a device without its common record: release it again.
        // The line names the shared-memory call of the multi-process design; kept as callers know it.
        zyApiLog("zyOpenDevice - Error on opening common multiprocess handle by MapViewOfFile\n");
        pDev->falctx._up.Free(&pDev->falctx);
        const uint32_t slot = pDev->handle_slot;
        zyApiFuncFreeDevice(pDev);
        zyApiFuncReleaseHandle(slot);
        return ZY_STATUS_NO_MEMORY;
    }
    pDev->common = common;
    zyApiLog("zyOpenDevice - Initialization of new device\n");
    common->owner = pDev;
    zyApiFuncDeviceInitialize(pDev);
    common->open_count = 1;
    *devHandle = zyApiFuncPublishHandle(pDev->handle_slot, pDev);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncDeviceInitialize(ZyDevice *pDev) {
    if (pDev->salhand.InitSensorDefaults == nullptr) {
        zyApiLog("zyApiFuncDeviceInitialize - Error: camera does not have SAL associated\n");
        return ZY_STATUS_NO_SENSOR_LAYER;
    }
    pDev->salhand.InitSensorDefaults(&pDev->salctx);
    if (pDev->salhand.InitSensor) pDev->salhand.InitSensor(&pDev->salctx);
    if (pDev->salhand.SetExposure) pDev->salhand.SetExposure(&pDev->salctx, 1000);
    if (pDev->salhand.SetGain) pDev->salhand.SetGain(&pDev->salctx, 32);
    pDev->dalhand.StartAcquisition(&pDev->dalctx);

    ZyDeviceCommon *common = pDev->common;
    common->worker_running = 0;
    common->worker_exited = 0;
    HANDLE thread = plat::createThread(zyApiFuncWorkerThread, pDev);
    if (thread == nullptr) return ZY_STATUS_NO_MEMORY;
    common->worker_thread = thread;
    uint32_t looks = 0;
    while (common->worker_running == 0 && common->worker_exited == 0 && looks++ < kWorkerStartLooks) plat::sleepMs(5);
    if (common->worker_running == 0) return ZY_STATUS_TIMEOUT;

    int32_t zero = 0;
    zyApiParamSet(pDev, "user_set_selector", &zero, 4, 0);
    zyApiParamSet(pDev, "user_set_load", &zero, 4, 0);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncCloseDevice(ZyDevice *pDev) {
    // Both reads are kept for their register accesses, which the close sequence
    // has always made; their values are not used.
    uint32_t pending = 0;
    if (pDev->salhand.GetDmaPendingCount) pDev->salhand.GetDmaPendingCount(&pDev->salctx, &pending);
    uint32_t reg27 = 0;
    GetReg_PCIe_PLDA(&pDev->dalctx, 27, &reg27);
    ZyDeviceCommon *common = pDev->common;
    if (common != nullptr) {
        if (common->worker_running) {
            common->worker_running = 0;
            // Its round ends now rather than at its time-out.
            WakeDeviceEvents_PCIe_PLDA(&pDev->dalctx);
            uint32_t looks = 0;
            while (common->worker_exited == 0 && looks++ < kWorkerStopLooks) plat::sleepMs(1);
        }
        // The thread itself must be gone before the device memory is released.
        HANDLE thread = common->worker_thread.exchange(nullptr);
        if (thread != nullptr) {
            common->worker_running = 0;
            plat::waitForSingleObject(thread, kWorkerJoinMs);
            plat::closeHandle(thread);
        }
    }
    if (pDev->salhand.StopAcquisition) pDev->salhand.StopAcquisition(&pDev->salctx);
    pDev->dalhand.StopAcquisition(&pDev->dalctx);
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncFreeDevice(ZyDevice *pDev) {
    DAL_PCIe_Close(&pDev->dalctx);
    delete pDev;
    return ZY_STATUS_OK;
}

uint32_t zyApiFuncClose(HANDLE hDevice) {
    uint32_t slot = 0;
    ZyDevice *pDev = zyApiFuncBeginClose(hDevice, &slot);
    if (pDev == nullptr) {
        zyApiLog("Fatal error: handle (hDevice) is zero or invalid in:zyApi\\zyApi:%d\n", __LINE__);
        return ZY_STATUS_BAD_ARGUMENT;
    }
    EndWaits_PCIe_PLDA(&pDev->dalctx);
    zyApiFuncWaitForCalls(slot);

    ZyDeviceCommon *common = pDev->common;
    if (common != nullptr && common->open_count > 0) --common->open_count;
    zyApiFuncCloseDevice(pDev);
    if (common != nullptr && common->open_count == 0) {
        zyApiFuncStopAcquisition(pDev);
        delete common;
        pDev->common = nullptr;
    }
    // The worker has ended: events still registered give their handles back.
    pDev->dalhand.UnRegisterEvent(&pDev->dalctx, 1);
    pDev->dalhand.UnRegisterEvent(&pDev->dalctx, 2);
    if (pDev->falctx._up.Free) pDev->falctx._up.Free(&pDev->falctx);
    zyApiFuncFreeDevice(pDev);
    zyApiFuncReleaseHandle(slot);
    return ZY_STATUS_OK;
}
