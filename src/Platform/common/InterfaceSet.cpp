/*
 * Takes a snapshot of a driver's interface paths and answers enumeration and detail requests from
 * it. The constructor asks the driver for index after index until it refuses; later calls read
 * only the stored paths, so the driver is not asked again. member puts a path's position into the
 * caller's data, and detail uses that position to find the path, so member has to fill the data
 * first.
 */
#include "InterfaceSet.h"

#include <cstddef>
#include <cstring>

namespace plat {
namespace {

constexpr size_t kMaxPath = 1024;
constexpr uint32_t kMaxInterfaces = 1024;  // bound on a misbehaving driver's list
constexpr uint32_t kInterfaceActive = 0x1;
constexpr uint32_t kDetailFixedSize = sizeof(DeviceInterfaceDetailData);

static_assert(sizeof(DeviceInterfaceData) == 32, "interface data is 32 bytes");
static_assert(sizeof(DeviceInterfaceDetailData) == 8, "the detail's fixed part is 8 bytes");

bool fail(uint32_t error) {
    setLastError(error);
    return false;
}

}  // namespace

InterfaceSet::InterfaceSet(const DriverOps *ops, const Guid &interface_class) : interface_class_(interface_class) {
    // Without a driver the set stays empty, and a valid member call reports the end of the list.
    if (ops == nullptr) return;
    char path[kMaxPath];
    for (uint32_t i = 0; i < kMaxInterfaces; ++i) {
        // Cleared each round, so a driver that succeeds without writing a path does not repeat the
        // previous one.
        path[0] = '\0';
        if (!ops->enumInterface(interface_class, i, path, sizeof path)) break;
        // Bounds the string read below even if the driver left the buffer unterminated.
        path[sizeof path - 1] = '\0';
        paths_.emplace_back(path);
    }
}

bool InterfaceSet::member(const Guid &interface_class, uint32_t member_index, DeviceInterfaceData *data) const {
    if (data == nullptr) return fail(kErrorInvalidParameter);
    if (data->cbSize != sizeof(DeviceInterfaceData)) return fail(kErrorInvalidUserBuffer);
    if (interface_class_ != interface_class || member_index >= paths_.size()) return fail(kErrorNoMoreItems);
    data->interfaceClassGuid = interface_class;
    data->flags = kInterfaceActive;
    // Stored one higher than the index, so that zero can mean data member has not filled: index 0
    // is kept as 1.
    data->reserved = uintptr_t(member_index) + 1;
    return true;
}

bool InterfaceSet::detail(const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail, uint32_t detail_size,
                          uint32_t *required_size) const {
    if (data == nullptr || data->cbSize != sizeof(DeviceInterfaceData)) return fail(kErrorInvalidUserBuffer);
    if (data->reserved == 0 || data->reserved > paths_.size()) return fail(kErrorInvalidParameter);
    if (detail == nullptr && detail_size != 0) return fail(kErrorInvalidUserBuffer);
    // The buffer must hold the whole 8-byte fixed part, even where a very short path would need
    // less.
    if (detail != nullptr && (detail_size < kDetailFixedSize || detail->cbSize != kDetailFixedSize))
        return fail(kErrorInvalidUserBuffer);

    const std::string &path = paths_[data->reserved - 1];
    // The path starts at offset 4, inside the fixed part's padding: 20 characters need 4 + 20 + 1
    // = 25 bytes.
    const size_t needed = offsetof(DeviceInterfaceDetailData, devicePath) + path.size() + 1;
    // Set before the size check, so a call with null detail and size 0 fails but tells the caller
    // how much to allocate.
    if (required_size != nullptr) *required_size = static_cast<uint32_t>(needed);
    if (detail == nullptr || detail_size < needed) return fail(kErrorInsufficientBuffer);
    // Through the byte address: the path runs past the declared one-byte array.
    char *out = reinterpret_cast<char *>(detail) + offsetof(DeviceInterfaceDetailData, devicePath);
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace plat
