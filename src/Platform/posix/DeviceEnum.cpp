// Device-interface enumeration: the sets of the driver module's interfaces as
// objects of the handle table.
#include "../common/InterfaceSet.h"
#include "Driver.h"
#include "Objects.h"

namespace plat::posix {
namespace {

// The set is const, so calls on several threads read it without taking the object's lock.
struct DeviceSet : Object {
    DeviceSet(const DriverOps *ops, const Guid &interface_class)
        : Object(Kind::DevInfoSet), set(ops, interface_class) {}
    const InterfaceSet set;
};

}  // namespace
}  // namespace plat::posix

namespace plat {

using namespace posix;

DevInfoSet getClassDevs(const Guid &interface_class, uint32_t flags) {
    // Both flags are required: kDigcfPresent alone fails with kErrorInvalidParameter, while
    // further bits are ignored.
    const uint32_t needed = kDigcfPresent | kDigcfDeviceInterface;
    if ((flags & needed) != needed) {
        setLastError(kErrorInvalidParameter);
        return invalidHandle();
    }
    Handle h = insert(std::make_shared<DeviceSet>(driver(), interface_class));
    // For a full table insert has already set the last error; its nullptr becomes invalidHandle(),
    // the same failure value as for bad flags.
    return h == nullptr ? invalidHandle() : h;
}

bool enumDeviceInterfaces(DevInfoSet set, const Guid &interface_class, uint32_t member_index,
                          DeviceInterfaceData *data) {
    // The shared reference keeps the set alive until this call returns, even if another thread
    // destroys the handle meanwhile.
    auto s = lookupAs<DeviceSet>(set, Kind::DevInfoSet);
    if (!s) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    return s->set.member(interface_class, member_index, data);
}

bool getDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                              uint32_t detail_size, uint32_t *required_size) {
    auto s = lookupAs<DeviceSet>(set, Kind::DevInfoSet);
    if (!s) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    return s->set.detail(data, detail, detail_size, required_size);
}

// With true, remove accepts device sets only; an event's handle fails with kErrorInvalidHandle and
// stays open.
bool destroyDeviceInfoList(DevInfoSet set) { return remove(set, true); }

}  // namespace plat
