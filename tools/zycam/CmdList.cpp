// zycam list: the cameras the library finds, from the registry.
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

