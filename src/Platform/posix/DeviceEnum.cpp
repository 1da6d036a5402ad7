// Device-interface enumeration: a set snapshots the present interfaces of one
// class when it is made; members are addressed by index, details by the
// interface data the enumeration filled.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Driver.h"
#include "Objects.h"

namespace plat::posix {
namespace {

constexpr size_t kMaxPath = 1024;
constexpr uint32_t kMaxInterfaces = 1024;  // bound on a misbehaving driver's list
constexpr uint32_t kInterfaceActive = 0x1;
constexpr uint32_t kDetailFixedSize = sizeof(DeviceInterfaceDetailData);

static_assert(sizeof(DeviceInterfaceData) == 32, "interface data is 32 bytes");
static_assert(sizeof(DeviceInterfaceDetailData) == 8, "the detail's fixed part is 8 bytes");

struct DeviceSet : Object {
    DeviceSet() : Object(Kind::DevInfoSet) {}
    Guid interface_class{};
    std::vector<std::string> paths;  // immutable once the set has its handle
};

bool fail(uint32_t error) {
    setLastError(error);
    return false;
}

}  // namespace
}  // namespace plat::posix

namespace plat {

using namespace posix;

DevInfoSet getClassDevs(const Guid &interface_class, uint32_t flags) {
    const uint32_t needed = kDigcfPresent | kDigcfDeviceInterface;
    if ((flags & needed) != needed) {
        setLastError(kErrorInvalidParameter);
        return invalidHandle();
    }
    auto set = std::make_shared<DeviceSet>();
    set->interface_class = interface_class;
    if (const DriverOps *ops = driver()) {
        char path[kMaxPath];
        for (uint32_t i = 0; i < kMaxInterfaces; ++i) {
            path[0] = '\0';
            if (!ops->enumInterface(interface_class, i, path, sizeof path)) break;
            path[sizeof path - 1] = '\0';
            set->paths.emplace_back(path);
        }
    }
    Handle h = insert(std::move(set));
    return h == nullptr ? invalidHandle() : h;
}

bool enumDeviceInterfaces(DevInfoSet set, const Guid &interface_class, uint32_t member_index,
                          DeviceInterfaceData *data) {
    auto s = lookupAs<DeviceSet>(set, Kind::DevInfoSet);
    if (!s) return fail(kErrorInvalidHandle);
    if (data == nullptr) return fail(kErrorInvalidParameter);
    if (data->cbSize != sizeof(DeviceInterfaceData)) return fail(kErrorInvalidUserBuffer);
    if (s->interface_class != interface_class || member_index >= s->paths.size()) return fail(kErrorNoMoreItems);
    data->interfaceClassGuid = interface_class;
    data->flags = kInterfaceActive;
    data->reserved = uintptr_t(member_index) + 1;
    return true;
}

bool getDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                              uint32_t detail_size, uint32_t *required_size) {
    auto s = lookupAs<DeviceSet>(set, Kind::DevInfoSet);
    if (!s) return fail(kErrorInvalidHandle);
    if (data == nullptr || data->cbSize != sizeof(DeviceInterfaceData)) return fail(kErrorInvalidUserBuffer);
    if (data->reserved == 0 || data->reserved > s->paths.size()) return fail(kErrorInvalidParameter);
    if (detail == nullptr && detail_size != 0) return fail(kErrorInvalidUserBuffer);
    if (detail != nullptr && (detail_size < kDetailFixedSize || detail->cbSize != kDetailFixedSize))
        return fail(kErrorInvalidUserBuffer);

    const std::string &path = s->paths[data->reserved - 1];
    const size_t needed = offsetof(DeviceInterfaceDetailData, devicePath) + path.size() + 1;
    if (required_size != nullptr) *required_size = static_cast<uint32_t>(needed);
    if (detail == nullptr || detail_size < needed) return fail(kErrorInsufficientBuffer);
    // Through the byte address: the path runs past the declared one-byte array.
    char *out = reinterpret_cast<char *>(detail) + offsetof(DeviceInterfaceDetailData, devicePath);
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool destroyDeviceInfoList(DevInfoSet set) { return remove(set, true); }

}  // namespace plat
