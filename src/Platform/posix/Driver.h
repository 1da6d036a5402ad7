// The driver module behind the device side of the platform layer.
#pragma once

#include "../Platform.h"

namespace plat::posix {

// The test driver if one is set, else the driver module (loaded at first
// need); nullptr when there is none.
const DriverOps *driver();

}  // namespace plat::posix
