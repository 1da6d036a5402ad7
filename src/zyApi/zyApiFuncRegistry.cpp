// Device registry and enumeration of the camera driver's device interface.
#include <cstring>

#include "DAL/DAL_PCIe.h"
#include "zyApi/zyApiFunc.h"
#include "zyApi/zyApiParamEncode.h"

namespace {
// Filled by zyApiFuncEnumerateDevices and copied from by zyApiFuncGetDeviceInfo, in both places
// under zyApiFuncRegistryLock.
ZyDeviceRecord g_registry[kRegistrySize];
}

ZyDeviceRecord *zyApiFuncRegistry() { return g_registry; }

// The mutex is a function-local static, so it is constructed at the first call and is usable even
// from another file's static initialiser.
std::mutex &zyApiFuncRegistryLock() {
    static std::mutex lock;
    return lock;
}

const plat::Guid &zyApiFuncInterfaceClass() {
    static const plat::Guid guid = {0x29D2A384, 0x2E47, 0x49B5, {0xAE, 0xBF, 0x69, 0x62, 0xC2, 0x2B, 0xD7, 0xC2}};
    return guid;
}

// Each pass opens a fresh device set and asks for one interface index. A pass that fails releases
// what it holds and moves on, so records are packed: if index 0 fails and index 1 works, index 1
// lands in record 0. The lock is held throughout, device access included, so
// zyApiFuncGetDeviceInfo waits for a running enumeration.
uint32_t zyApiFuncEnumerateDevices() {
    const plat::Guid &guid = zyApiFuncInterfaceClass();
    std::lock_guard<std::mutex> registry(zyApiFuncRegistryLock());
    uint32_t count = 0;
    for (uint32_t member = 0; member < kEnumerationIndices; ++member) {
        plat::DevInfoSet set = plat::getClassDevs(guid, plat::kDigcfPresent | plat::kDigcfDeviceInterface);
        if (!plat::isValid(set)) continue;
        plat::DeviceInterfaceData data{};
        data.cbSize = sizeof(plat::DeviceInterfaceData);
        if (!plat::enumDeviceInterfaces(set, guid, member, &data)) {
            plat::destroyDeviceInfoList(set);
            continue;
        }
        uint32_t required = 0;
        // The size query is expected to fail with the insufficient-buffer error; any other outcome
        // leaves no usable size in required.
        if (plat::getDeviceInterfaceDetail(set, &data, nullptr, 0, &required) ||
            plat::getLastError() != plat::kErrorInsufficientBuffer) {
            plat::destroyDeviceInfoList(set);
            continue;
        }
        auto *detail = static_cast<plat::DeviceInterfaceDetailData *>(plat::localAllocZeroed(required));
        if (detail == nullptr) {
            plat::destroyDeviceInfoList(set);
            continue;
        }
        // SetupAPI wants the size of the fixed structure here, 8 in a 64-bit build, not the
        // allocated length in required.
        detail->cbSize = 8;
        if (!plat::getDeviceInterfaceDetail(set, &data, detail, required, nullptr)) {
            plat::localFree(detail);
            plat::destroyDeviceInfoList(set);
            continue;
        }
        HANDLE file = plat::createFile(detail->devicePath, plat::kGenericRead | plat::kGenericWrite,
                                       plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
        if (!plat::isValid(file)) {
            plat::localFree(detail);
            plat::destroyDeviceInfoList(set);
            continue;
        }
        // count never exceeds member, so this index stays inside the table as long as
        // kEnumerationIndices is not above kRegistrySize.
        ZyDeviceRecord &record = g_registry[count];
        std::memset(record.path, 0, sizeof record.path);
        std::strncpy(record.path, detail->devicePath, kRegistryPathSize);

        // A temporary handler table and a context on the stack are enough to read the identity; no
        // ZyDevice is built for it.
        dalhand table{};
        DAL_PCIe_InitHandlers(&table);
        dalctx pair{file, nullptr};
        table.GetDeviceIdentity(&pair, &record.serial_number, &record.user_id);

        ++count;
        plat::closeHandle(file);
        plat::localFree(detail);
        plat::destroyDeviceInfoList(set);
    }
    return count;
}

uint32_t zyApiFuncGetNumberDevices(uint32_t *pNumberDevices) {
    *pNumberDevices = 0;
    *pNumberDevices = zyApiFuncEnumerateDevices();
    // Finding no camera is an error status, but the count has been written as 0 by then.
    return *pNumberDevices > 0 ? ZY_STATUS_OK : ZY_STATUS_NO_DEVICE;
}

uint32_t zyApiFuncGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size, uint32_t *type) {
    if (ZY_PRM == nullptr) return ZY_STATUS_UNKNOWN_NAME;
    // No record exists at 64 and beyond: the same answer as an index nothing matches.
    if (DevId >= kRegistrySize) return ZY_STATUS_NO_DEVICE;
    ZyDeviceRecord record;
    {
        // Copying under the lock gives one consistent record and keeps the lock free while the
        // caller's buffer is written.
        std::lock_guard<std::mutex> registry(zyApiFuncRegistryLock());
        record = g_registry[DevId];
    }
    if (std::strcmp(ZY_PRM, "device_serial_number") == 0)
        return ReturnParamIntHex(val, size, type, record.serial_number);
    if (std::strcmp(ZY_PRM, "device_user_id") == 0) {
        // The highest byte comes first: 0x41424344 reads "ABCD". A zero byte ends the text early,
        // so 0x41420000 reads "AB".
        char text[5] = {static_cast<char>(record.user_id >> 24), static_cast<char>(record.user_id >> 16),
                        static_cast<char>(record.user_id >> 8), static_cast<char>(record.user_id), 0};
        return ReturnParamString(val, size, type, text);
    }
    if (std::strcmp(ZY_PRM, "device_instance_path") == 0) return ReturnParamString(val, size, type, record.path);
    return ZY_STATUS_UNKNOWN_NAME;
}
