// zycam list / zycam info N: the cameras the library finds, from the registry.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Commands.h"
#include "Status.h"
#include "zyApi.h"

namespace {

std::string infoText(uint32_t index, const char *name) {
    char buf[261] = {};
    uint32_t status = zyGetDeviceInfoString(index, name, buf, sizeof buf - 1);
    return status == ZY_STATUS_OK ? std::string(buf) : std::string();
}

bool parseIndex(const char *text, uint32_t *index) {
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || v > 63) return false;
    *index = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

int cmdList(int, char **) {
    uint32_t count = 0;
    uint32_t status = zyGetNumberDevices(&count);
    if (status != ZY_STATUS_OK) return reportFailure("no camera", status);
    std::printf("%-5s %-10s %-8s %s\n", "INDEX", "SERIAL", "USER_ID", "PATH");
    for (uint32_t i = 0; i < count; ++i)
        std::printf("%-5u %-10s %-8s %s\n", i, infoText(i, "device_serial_number").c_str(),
                    infoText(i, "device_user_id").c_str(), infoText(i, "device_instance_path").c_str());
    return 0;
}

int cmdInfo(int argc, char **argv) {
    uint32_t index = 0;
    if (argc > 0 && !parseIndex(argv[0], &index)) {
        std::fprintf(stderr, "zycam: info: '%s' is not a camera index (0 to 63)\n", argv[0]);
        return 2;
    }
    uint32_t count = 0;
    uint32_t status = zyGetNumberDevices(&count);
    if (status != ZY_STATUS_OK) return reportFailure("no camera", status);
    if (index >= count) {
        std::fprintf(stderr, "zycam: info: no camera %u (%u found)\n", index, count);
        return 1;
    }
    uint32_t serial = 0;
    status = zyGetDeviceInfoInt(index, "device_serial_number", &serial);
    if (status != ZY_STATUS_OK) return reportFailure("device_serial_number", status);
    std::printf("camera %u\n", index);
    std::printf("  serial number  %s (%u)\n", infoText(index, "device_serial_number").c_str(), serial);
    std::printf("  user ID        %s\n", infoText(index, "device_user_id").c_str());
    std::printf("  path           %s\n", infoText(index, "device_instance_path").c_str());
    return 0;
}
