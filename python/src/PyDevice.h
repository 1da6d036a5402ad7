// The open camera as the Python side holds it.
#pragma once

#include "zyclient/Device.h"

namespace zypy {

struct PyDevice {
    PyDevice(uint32_t id, uint32_t by);
    ~PyDevice();
    zy::Device device;
};

// ValueError unless the device is open.
zy::Device &openDevice(PyDevice &d);

}  // namespace zypy
