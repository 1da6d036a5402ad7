// The driver's memory requests: buffer lock and unlock, descriptor memory
// allocation and release. Each returns true when carried out, or false with
// the error code of the refusal (counted as a refused request by the caller).
#pragma once

#include <cstdint>

#include "driver/DriverFile.h"

namespace zyemu {

struct MemoryRequest {
    const void *in;
    uint32_t in_size;
    void *out;
    uint32_t out_size;
    uint32_t *bytes_returned;
};

bool lockBuffer(DriverFile &file, const MemoryRequest &r, uint32_t *error);
bool unlockBuffer(DriverFile &file, const MemoryRequest &r, uint32_t *error);
bool allocCommon(DriverFile &file, const MemoryRequest &r, uint32_t *error);
bool freeCommon(DriverFile &file, const MemoryRequest &r, uint32_t *error);
// Called when the file closes: gives back whatever the file still holds.
void releaseFileMemory(DriverFile &file);

}  // namespace zyemu
