// A device-information set of a driver module's interfaces: a snapshot of the
// present interfaces of one class, members addressed by index, details by the
// interface data the enumeration filled. Both platform file sets use it.
#pragma once

#include <string>
#include <vector>

#include "../Platform.h"

namespace plat {

class InterfaceSet {
public:
    InterfaceSet(const DriverOps *ops, const Guid &interface_class);
    // As enumDeviceInterfaces and getDeviceInterfaceDetail; false with the last error set.
    bool member(const Guid &interface_class, uint32_t member_index, DeviceInterfaceData *data) const;
    bool detail(const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail, uint32_t detail_size,
                uint32_t *required_size) const;

private:
    Guid interface_class_;
    std::vector<std::string> paths_;
};

}  // namespace plat
