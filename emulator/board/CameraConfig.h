// What one emulated camera is made of.
#pragma once

#include <cstdint>
#include <string>

namespace zyemu {

struct CameraConfig {
    uint32_t serial_number = 0x00001A28;  // masked with 0xF00FF: 40, a CMV20000
    uint32_t user_id = 0x43414D30;        // "CAM0"
    uint32_t sensor = 1;                  // ZYEMU_SENSOR_CMV20000
    uint32_t lens = 0;                    // ZYEMU_LENS_NONE
    std::string flash_file;               // empty: factory flash in memory
    bool unlimited = false;               // timing=unlimited: frames as fast as buffers come, no sensor timing
};

}  // namespace zyemu
