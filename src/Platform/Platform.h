// The platform layer: the operating-system services the library and the camera
// kernel driver rely on. On Windows every entry maps onto the native service
// (Platform_win32.cpp); elsewhere our own implementation stands in (posix/).
// All objects live in one handle table per process, shared by the library and
// the driver, so this layer is built once, as its own shared library.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(ZYPLAT_STATIC)
#define ZYPLAT_API  // linked into the release library, exported by nothing
#elif defined(_WIN32) && defined(ZYPLAT_BUILD)
#define ZYPLAT_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZYPLAT_API __declspec(dllimport)
#else
#define ZYPLAT_API __attribute__((visibility("default")))
#endif

namespace plat {

using Handle = void *;
inline Handle invalidHandle() { return reinterpret_cast<Handle>(~static_cast<uintptr_t>(0)); }
inline bool isValid(Handle h) { return h != nullptr && h != invalidHandle(); }

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0x000u;
constexpr uint32_t kWaitTimeout = 0x102u;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kMaxWaitObjects = 64;

// Error codes of getLastError().
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoMoreItems = 259;
constexpr uint32_t kErrorDeviceRemoved = 1617;
constexpr uint32_t kErrorInvalidUserBuffer = 1784;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorNotOwner = 288;

// The error of the calling thread's last failed call (set only on failure).
ZYPLAT_API uint32_t getLastError();
ZYPLAT_API void setLastError(uint32_t code);

// Handles are never null on success and a closed handle stays invalid: calls on
// it fail with kErrorInvalidHandle, as do calls on an object of the wrong kind.

// Synchronisation objects. None of these blocks except the waits.
ZYPLAT_API Handle createEvent(bool manual_reset, bool initially_signalled);  // nullptr on failure
// An automatic-reset event set while threads wait releases exactly one of them.
ZYPLAT_API bool setEvent(Handle event);
ZYPLAT_API bool resetEvent(Handle event);
// Ownership is per thread and recursive; a thread that ends as owner releases it.
ZYPLAT_API Handle createMutex(bool initially_owned);  // nullptr on failure
// Fails with kErrorNotOwner on a thread that does not own the mutex.
ZYPLAT_API bool releaseMutex(Handle mutex);
// kWaitObject0 when signalled (an auto-reset event is reset, a mutex is taken),
// kWaitTimeout after timeout_ms (kInfinite: no limit), or kWaitFailed with
// kErrorInvalidHandle for a handle that is not a waitable object.
ZYPLAT_API uint32_t waitForSingleObject(Handle object, uint32_t timeout_ms);
// Waits for any one of 1 to kMaxWaitObjects objects (else kWaitFailed with
// kErrorInvalidParameter); the lowest index wins when several are signalled and
// only that object is consumed; returns kWaitObject0 + index.
ZYPLAT_API uint32_t waitForMultipleObjects(uint32_t count, const Handle *objects, uint32_t timeout_ms);
// Closes events, mutexes, threads and device files (not device information sets).
// Off Windows, closing the last handle of an object makes the waits still
// blocked on it fail with kErrorInvalidHandle.
ZYPLAT_API bool closeHandle(Handle object);
// A second handle to the same object (for a driver that keeps what it was handed).
ZYPLAT_API Handle duplicateHandle(Handle object);  // nullptr on failure

// Threads. The thread runs proc(arg); its handle is signalled when proc has
// returned and stays valid until closed (closing it does not stop the thread).
using ThreadProc = uint32_t (*)(void *arg);
ZYPLAT_API Handle createThread(ThreadProc proc, void *arg);  // nullptr on failure
// 259 while the thread runs, then proc's result.
ZYPLAT_API bool getExitCodeThread(Handle thread, uint32_t *code);
ZYPLAT_API void sleepMs(uint32_t ms);

// Memory of the zero-filled kind the enumeration uses (nullptr with kErrorNotEnoughMemory).
ZYPLAT_API void *localAllocZeroed(size_t bytes);
ZYPLAT_API void localFree(void *block);

// The debugger output channel. A line reaches the attached listener whole, and
// nowhere when none is attached. The listener runs on the writer's thread, one
// line at a time; a line it writes itself is dropped.
ZYPLAT_API void outputDebugString(const char *line);
using DebugListener = void (*)(void *ctx, const char *line);
// Attaches (fn non-null) or detaches (fn null) the single listener of the
// process. Once detaching has returned the old listener is not called again.
ZYPLAT_API void setDebugListener(DebugListener fn, void *ctx);
// Hands a line to the listener only: a line another copy of this layer (the
// release library's own) has already written to the system's channel.
ZYPLAT_API void deliverDebugLine(const char *line);
// The driver module's entry that takes such lines (DebugLineEntry).
constexpr const char *kDebugLineEntryName = "zyplat_debug_line";
using DebugLineEntry = void (*)(const char *line);

// Device-interface enumeration.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline bool operator==(const Guid &a, const Guid &b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
inline bool operator!=(const Guid &a, const Guid &b) { return !(a == b); }

constexpr uint32_t kDigcfPresent = 0x2;
constexpr uint32_t kDigcfDeviceInterface = 0x10;

struct DeviceInterfaceData {  // 32 bytes, as the setup API's
    uint32_t cbSize;
    Guid interfaceClassGuid;
    uint32_t flags;
    uintptr_t reserved;
};
struct DeviceInterfaceDetailData {  // cbSize is 8: the fixed part with its alignment
    uint32_t cbSize;
    char devicePath[1];
};

// A set holds the interfaces of the class present when it was made; flags must
// hold kDigcfPresent | kDigcfDeviceInterface (else kErrorInvalidParameter).
using DevInfoSet = void *;  // invalidHandle() on failure
ZYPLAT_API DevInfoSet getClassDevs(const Guid &interface_class, uint32_t flags);
// data->cbSize must be 32 (else kErrorInvalidUserBuffer); past the last member
// it fails with kErrorNoMoreItems.
ZYPLAT_API bool enumDeviceInterfaces(DevInfoSet set, const Guid &interface_class, uint32_t member_index,
                                     DeviceInterfaceData *data);
// With detail null and size 0, or a size short of the path, it fails with
// kErrorInsufficientBuffer and reports the size needed (offset of devicePath,
// the path and its terminating zero). A detail whose cbSize is not 8 fails
// with kErrorInvalidUserBuffer.
ZYPLAT_API bool getDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData *data,
                                         DeviceInterfaceDetailData *detail, uint32_t detail_size,
                                         uint32_t *required_size);
ZYPLAT_API bool destroyDeviceInfoList(DevInfoSet set);

// Device files and synchronous I/O control requests.
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 0x1u;
constexpr uint32_t kFileShareWrite = 0x2u;
constexpr uint32_t kOpenExisting = 3;

// invalidHandle() on failure, with getLastError() telling why: kErrorSharingViolation
// when an open of the same path in this process does not share the access asked
// for, or this open does not share that open's access; otherwise the driver's
// refusal (kErrorFileNotFound also when there is no driver).
ZYPLAT_API Handle createFile(const char *path, uint32_t access, uint32_t share_mode, uint32_t creation_disposition,
                             uint32_t flags);
// Blocks for as long as the driver carries out the request. A refused request
// fails with the driver's error; a handle that is no device file with
// kErrorInvalidHandle.
ZYPLAT_API bool deviceIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out,
                                uint32_t out_size, uint32_t *bytes_returned);

// The driver seam. A driver module (the emulator, libzyemu) exports
// `zyplat_driver_entry`, which returns this table. Off Windows it stands in for
// the kernel driver: it is looked for loaded, then beside this layer's own
// library. On Windows a process that has loaded the module sees its devices
// instead of the kernel driver's (the test build of this layer also loads it
// from beside itself). Every entry may be called from any thread; none may
// call back into the platform while it holds a lock the caller could need.
struct DriverOps {
    // Path of the member_index-th present interface of the class; false past the end.
    bool (*enumInterface)(const Guid &interface_class, uint32_t member_index, char *path, size_t path_size);
    // Opens the device behind a path; returns the driver's file object or nullptr
    // with an error code for getLastError().
    void *(*open)(const char *path, uint32_t *error);
    void (*close)(void *file);
    // Carries out one request whole; false with an error code when refused.
    bool (*ioctl)(void *file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                  uint32_t *bytes_returned, uint32_t *error);
};
using DriverEntry = const DriverOps *(*)();
// Replaces the driver module by a table of the caller's (nullptr restores the
// module). Files opened before keep the driver they were opened with.
ZYPLAT_API void setDriverForTesting(const DriverOps *ops);
// How many waits are blocked on the object now (0 for an unknown handle).
ZYPLAT_API uint32_t waitersForTesting(Handle object);
// How many waits on at least min_objects objects at once are blocked now, whatever the objects:
// for tests that cannot name them (an event data wait is on three).
ZYPLAT_API uint32_t waitsForTesting(uint32_t min_objects);

}  // namespace plat

// Host files, for the emulator's flash persistence. Paths are plain narrow strings.
namespace plat {
// The calling process's id.
ZYPLAT_API uint32_t processId();
// Creates or truncates path, writes the bytes in binary and flushes them to the disk.
ZYPLAT_API bool writeFileDurably(const char *path, const void *bytes, size_t size);
// From now on writeFileDurably fails as on a full disk once a file passes `bytes` (0: no limit).
ZYPLAT_API void limitFileWritesForTesting(size_t bytes);
// Renames from over to in one step, replacing to when it exists.
ZYPLAT_API bool replaceFile(const char *from, const char *to);
// Calls fn with the name of every entry of the directory (not . and ..); false when unreadable.
ZYPLAT_API bool listDirectory(const char *dir, void (*fn)(void *ctx, const char *name), void *ctx);
// An exclusive lock on path (created when missing), held until unlockFile or the process ends;
// nullptr when another holder has it or the file cannot be opened. Not inherited by children.
ZYPLAT_API void *lockFile(const char *path);
ZYPLAT_API void unlockFile(void *lock);
}  // namespace plat
