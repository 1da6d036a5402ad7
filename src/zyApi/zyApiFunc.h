// The device core: the process-wide device registry and the functions behind
// the exported frame.
#pragma once

#include <cstdint>
#include <mutex>

#include "Platform/Platform.h"
#include "zyApi.h"

constexpr uint32_t kRegistrySize = 64;
constexpr uint32_t kRegistryPathSize = 260;
constexpr uint32_t kEnumerationIndices = 8;

struct ZyDeviceRecord {
    char path[kRegistryPathSize + 1];
    HANDLE handle;
    uint32_t serial_number;
    uint32_t user_id;
};

// The registry: zero at load, written only by the enumeration and the open, each
// holding the registry lock, which every reader holds too.
ZyDeviceRecord *zyApiFuncRegistry();
std::mutex &zyApiFuncRegistryLock();

// The camera driver's device interface class.
const plat::Guid &zyApiFuncInterfaceClass();

// Fills records 0.. with the cameras found; returns how many (0 to 8).
uint32_t zyApiFuncEnumerateDevices();

uint32_t zyApiFuncGetNumberDevices(uint32_t *pNumberDevices);
uint32_t zyApiFuncGetDeviceInfo(uint32_t DevId, const char *ZY_PRM, void *val, uint32_t *size, uint32_t *type);
