// Whole-file copies between a host file and the selected flash file.
#pragma once

#include <cstdint>

struct ZyDevice;

// val holds the host path: the bytes up to the first zero, at most size of them.
uint32_t zyApiTransferHostFileToFlash(ZyDevice *pDev, const void *val, uint32_t size);
uint32_t zyApiTransferFlashToHostFile(ZyDevice *pDev, const void *val, uint32_t size);
