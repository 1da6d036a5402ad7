// A file object of the emulated camera kernel driver: one per open of a device path.
#pragma once

#include <memory>

#include "Camera.h"

namespace zyemu {

struct FileMemory;  // what the memory requests keep per file (DriverMemory.cpp)

struct DriverFile {
    std::shared_ptr<Camera> camera;
    std::shared_ptr<FileMemory> memory;
};

}  // namespace zyemu
