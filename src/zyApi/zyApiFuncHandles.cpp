// Which handle values stand for live objects: the open devices of this process,
// their announced buffer records and their event objects. Handles are
// addresses, so anything else must be refused before it is used as memory.
#include <mutex>

#include "DAL/DAL_PCIe_Data.h"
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

bool zyApiFuncIsBufferOf(const ZyDevice *pDev, const void *hBuffer) {
    const DAL_PCIe_Buffer *first = pDev->dal_data->buffers;
    for (uint32_t i = 0; i < kDalBufferCount; ++i)
        if (hBuffer == &first[i]) return first[i].in_use != 0;
    return false;
}

bool zyApiFuncIsEventOf(const ZyDevice *pDev, const void *hEvent) {
    return hEvent == &pDev->dal_data->events[0] || hEvent == &pDev->dal_data->events[1];
}
