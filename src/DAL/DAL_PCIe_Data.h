// The per-device block of the driver access layer, allocated zeroed at open.
#pragma once

#include "DAL/DAL_PCIe.h"

struct DAL_PCIe_Data {
    HANDLE file;
    HANDLE hKernelEvent;
};
