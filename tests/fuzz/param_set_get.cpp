// zySetParam and zyGetParam on an open emulated camera, with any name, value, size and
// type. Input: one byte (bit 0: get, the rest: value type), one byte of value size,
// the name up to a zero byte, then the value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyApi.h"
#include "zyemu.h"

namespace {

struct Camera {
    HANDLE h = nullptr;
    Camera() {
        zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_PRIME, nullptr};
        int id = -1;
        uint32_t count = 0;
        if (zyemu_reset() != 0 || zyemu_add_camera(&cfg, &id) != 0 || zyGetNumberDevices(&count) != ZY_STATUS_OK ||
            zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h) != ZY_STATUS_OK) {
            std::fprintf(stderr, "param_set_get: no emulated camera\n");
            std::abort();
        }
    }
    ~Camera() {
        zyCloseDevice(h);
        zyemu_reset();
    }
};

// These copy between the camera and host files named by the value: not with fuzzed names.
bool touchesHostFiles(const std::string &name) {
    return name.find("nvmem_file_write_name") != std::string::npos ||
           name.find("nvmem_file_read_name") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Camera camera;
    if (size < 2) return 0;
    bool get = (data[0] & 1) != 0;
    uint32_t type = (data[0] >> 1) % 5;  // the four value types and one unknown
    uint32_t value_size = data[1];
    const char *text = reinterpret_cast<const char *>(data + 2);
    size_t rest = size - 2;
    size_t name_length = strnlen(text, rest);
    std::string name(text, name_length);
    if (touchesHostFiles(name)) return 0;
    const uint8_t *value_bytes = data + 2 + name_length + (name_length < rest ? 1 : 0);
    size_t value_available = static_cast<size_t>(data + size - value_bytes);

    // Exactly value_size bytes: anything written or read past them is caught.
    uint8_t *value = static_cast<uint8_t *>(std::calloc(value_size ? value_size : 1, 1));
    if (value == nullptr) std::abort();
    std::memcpy(value, value_bytes, value_available < value_size ? value_available : value_size);
    if (get) {
        uint32_t got_size = value_size;
        uint32_t got_type = type;
        (void)zyGetParam(camera.h, name.c_str(), value, &got_size, &got_type);
    } else {
        (void)zySetParam(camera.h, name.c_str(), value, value_size, type);
    }
    std::free(value);
    return 0;
}
