// The driver module on Windows, and the objects of its devices: files and
// interface sets, named by handles of native objects of their own so that they
// never meet a handle of the system's.
#pragma once

#include "../Platform.h"

namespace plat::win32 {

// The test driver if one is set, else the loaded driver module; nullptr when
// the devices are the kernel driver's.
const DriverOps *driver();
// The loaded driver module's entry for debug lines, nullptr without one.
DebugLineEntry moduleDebugLine();

Handle openDriverFile(const DriverOps *ops, const char *path, uint32_t access, uint32_t share);
Handle makeDriverSet(const DriverOps *ops, const Guid &interface_class);

// Each of these answers false in *ours for a handle that is no driver object
// (the caller then asks the system); otherwise it is the entry itself.
bool driverIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                     uint32_t *bytes_returned, bool *ours);
bool driverSetMember(DevInfoSet set, const Guid &interface_class, uint32_t member_index, DeviceInterfaceData *data,
                     bool *ours);
bool driverSetDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                     uint32_t detail_size, uint32_t *required_size, bool *ours);
// Closes a file handle (is_set false) or destroys a set (is_set true).
bool closeDriverObject(Handle object, bool is_set, bool *ours);
Handle duplicateDriverObject(Handle object, bool *ours);
bool isDriverObject(Handle object);

// The system's device-information sets this layer handed out: the system
// takes any other value for a set's address.
void trackSystemSet(DevInfoSet set);
bool isSystemSet(DevInfoSet set);
void forgetSystemSet(DevInfoSet set);

}  // namespace plat::win32
