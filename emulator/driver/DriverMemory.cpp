#include "driver/DriverMemory.h"

#include "Platform/Platform.h"

namespace zyemu {

// Not carried out yet: every memory request is refused.
bool lockBuffer(DriverFile &, const MemoryRequest &, uint32_t *error) {
    *error = plat::kErrorNotSupported;
    return false;
}

bool unlockBuffer(DriverFile &, const MemoryRequest &, uint32_t *error) {
    *error = plat::kErrorNotSupported;
    return false;
}

bool allocCommon(DriverFile &, const MemoryRequest &, uint32_t *error) {
    *error = plat::kErrorNotSupported;
    return false;
}

bool freeCommon(DriverFile &, const MemoryRequest &, uint32_t *error) {
    *error = plat::kErrorNotSupported;
    return false;
}

void releaseFileMemory(DriverFile &) {}

}  // namespace zyemu
