// Which handle values stand for live objects: the open devices of this process,
// their announced buffer records and their event objects. Handles are
// addresses, so anything else must be refused before it is used as memory.
#include <mutex>

#include "zyApi/zyApiDevice.h"

namespace {

// Part of the device registry: the device objects currently open.
struct OpenDevices {
    std::mutex mutex;
    ZyDevice *devices[kRegistrySize * 4] = {};
};

OpenDevices &openDevices() {
    static OpenDevices set;
    return set;
}

}  // namespace

bool zyApiFuncTrackDevice(ZyDevice *pDev, bool open) {
    OpenDevices &set = openDevices();
    std::lock_guard<std::mutex> lock(set.mutex);
    for (ZyDevice *&slot : set.devices) {
        if (open && slot == nullptr) {
            slot = pDev;
            return true;
        }
        if (!open && slot == pDev) {
            slot = nullptr;
            return true;
        }
    }
    return false;
}

bool zyApiFuncIsOpenDevice(const void *hDevice) {
    if (hDevice == nullptr) return false;
    OpenDevices &set = openDevices();
    std::lock_guard<std::mutex> lock(set.mutex);
    for (ZyDevice *slot : set.devices)
        if (slot == hDevice) return true;
    return false;
}

bool zyApiFuncIsBufferOf(const ZyDevice *pDev, const void *hBuffer) { return DAL_PCIe_IsBuffer(&pDev->dalctx, hBuffer); }

bool zyApiFuncIsEventOf(const ZyDevice *pDev, const void *hEvent) { return DAL_PCIe_IsEvent(&pDev->dalctx, hEvent); }
