// The platform layer on Windows: every entry is the native service, except for
// the devices of a driver module (Driver.h), and with the argument checks the
// platform's contract names where the native service would fault or accept.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// setupapi.h needs windows.h first.
#include <setupapi.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

#include "../Platform.h"
#include "Driver.h"

namespace plat {

// Maps the platform's calls onto Win32 and adds the argument checks that Win32 lacks. Handles may
// belong to the driver module or to the system, so the device, close and duplicate calls try the
// win32:: function first and go on to the system only when it leaves ours false.
// Device-information sets from the system are tracked from getClassDevs to destroyDeviceInfoList,
// and other values are refused in between. Errors travel through the thread's Win32 last-error
// value. Debug lines also go to one listener, guarded by a lock.
static_assert(sizeof(Guid) == sizeof(GUID), "Guid has GUID's layout");
// Pointers to these structs are cast and handed straight to setupapi, so a difference in size or
// offset would make it read or write the wrong fields.
static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA), "interface data layout");
static_assert(offsetof(DeviceInterfaceData, interfaceClassGuid) ==
                  offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid),
              "interface data layout");
static_assert(offsetof(DeviceInterfaceData, reserved) == offsetof(SP_DEVICE_INTERFACE_DATA, Reserved),
              "interface data layout");
// Only the path's offset is compared, as the path runs on past the struct's declared end.
static_assert(offsetof(DeviceInterfaceDetailData, devicePath) ==
                  offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath),
              "detail layout");
// mapWait passes these codes through unchanged and timeouts go straight to the system, so the
// values must be equal.
static_assert(kWaitTimeout == WAIT_TIMEOUT && kWaitFailed == WAIT_FAILED && kInfinite == INFINITE, "wait codes");

namespace {

const GUID *asGuid(const Guid &g) { return reinterpret_cast<const GUID *>(&g); }

struct ThreadStart {
    ThreadProc proc;
    void *arg;
};

// Copies the start record and frees it before proc runs, so nothing leaks even if proc ends the
// thread without returning.
DWORD WINAPI threadTrampoline(LPVOID param) {
    ThreadStart start = *static_cast<ThreadStart *>(param);
    delete static_cast<ThreadStart *>(param);
    return start.proc(start.arg);
}

// An abandoned mutex is still handed to the waiter: it counts as signalled.
uint32_t mapWait(DWORD r, uint32_t count) {
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) return kWaitObject0 + (r - WAIT_ABANDONED_0);
    return r;
}

// The waits blocked on each object, for the tests of the shared build only.
#if !defined(ZYPLAT_STATIC)
struct Waiters {
    std::mutex lock;
    std::unordered_map<Handle, uint32_t> count;
    std::unordered_map<uint32_t, uint32_t> by_size;  // blocked waits by their number of objects
};
Waiters &waiters() {
    static Waiters *w = new Waiters;
    return *w;
}
struct Waiting {
    Waiting(const Handle *objects, uint32_t n) : objects_(objects), n_(n) { add(1); }
    ~Waiting() { add(-1); }
    void add(int d) {
        Waiters &w = waiters();
        std::lock_guard<std::mutex> g(w.lock);
        for (uint32_t i = 0; i < n_; ++i)
            if ((w.count[objects_[i]] += d) == 0) w.count.erase(objects_[i]);
        w.by_size[n_] += d;
    }
    const Handle *objects_;
    uint32_t n_;
};
#else
struct Waiting {
    Waiting(const Handle *, uint32_t) {}
};
#endif

uint32_t waitFailed(uint32_t error) {
    SetLastError(error);
    return kWaitFailed;
}

}  // namespace

uint32_t getLastError() { return GetLastError(); }
void setLastError(uint32_t code) { SetLastError(code); }

Handle createEvent(bool manual_reset, bool initially_signalled) {
    return CreateEventA(nullptr, manual_reset ? TRUE : FALSE, initially_signalled ? TRUE : FALSE, nullptr);
}
bool setEvent(Handle event) { return SetEvent(event) != FALSE; }
bool resetEvent(Handle event) { return ResetEvent(event) != FALSE; }
Handle createMutex(bool initially_owned) { return CreateMutexA(nullptr, initially_owned ? TRUE : FALSE, nullptr); }
bool releaseMutex(Handle mutex) { return ReleaseMutex(mutex) != FALSE; }

// The handles of driver objects are native events, but no waitable objects of the platform.
// invalidHandle() would name the current process, which the system waits for.
uint32_t waitForSingleObject(Handle object, uint32_t timeout_ms) {
    if (!isValid(object) || win32::isDriverObject(object)) return waitFailed(ERROR_INVALID_HANDLE);
    Waiting w(&object, 1);
    return mapWait(WaitForSingleObject(object, timeout_ms), 1);
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle *objects, uint32_t timeout_ms) {
    if (count == 0 || count > kMaxWaitObjects || objects == nullptr) return waitFailed(ERROR_INVALID_PARAMETER);
    // Every handle is checked before the wait starts; one bad handle fails the whole call.
    for (uint32_t i = 0; i < count; ++i)
        if (!isValid(objects[i]) || win32::isDriverObject(objects[i])) return waitFailed(ERROR_INVALID_HANDLE);
    Waiting w(objects, count);
    // FALSE waits for any one object, and the result tells which: kWaitObject0 plus its index in
    // the array.
    return mapWait(WaitForMultipleObjects(count, objects, FALSE, timeout_ms), count);
}

bool closeHandle(Handle object) {
    // The system takes invalidHandle() for the current process and closes nothing.
    if (!isValid(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    bool ours = false;
    const bool ok = win32::closeDriverObject(object, false, &ours);
    // ours separates a refused driver handle from a foreign one. Closing a driver set here gives
    // ours true and ok false, so CloseHandle is skipped and the set stays usable.
    return ours ? ok : CloseHandle(object) != FALSE;
}

// A driver duplicate that failed returns null with ours true, and must not be retried with the
// system: that would copy the bare event, unknown to the driver table. Each duplicate needs its
// own closeHandle.
Handle duplicateHandle(Handle object) {
    bool ours = false;
    Handle dup = win32::duplicateDriverObject(object, &ours);
    if (ours) return dup;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), object, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

Handle createThread(ThreadProc proc, void *arg) {
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *start = new (std::nothrow) ThreadStart{proc, arg};
    if (start == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE h = CreateThread(nullptr, 0, threadTrampoline, start, 0, nullptr);
    // The new thread owns start once CreateThread succeeds, so it is deleted here only on failure.
    if (h == nullptr) delete start;
    return h;
}

// Leaves *code untouched on failure. For a thread that is still running the system reports
// STILL_ACTIVE and the call succeeds.
bool getExitCodeThread(Handle thread, uint32_t *code) {
    if (code == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DWORD c = 0;
    if (!GetExitCodeThread(thread, &c)) return false;
    *code = c;
    return true;
}

void sleepMs(uint32_t ms) { Sleep(ms); }

// LPTR asks for fixed, zeroed memory, so the result is a plain pointer. It must go back through
// localFree, not free().
void *localAllocZeroed(size_t bytes) { return LocalAlloc(LPTR, bytes); }
void localFree(void *block) {
    if (block != nullptr) LocalFree(block);
}

// A debugger sees the line; so does the listener (common/DebugChannel.cpp).
void outputDebugString(const char *line) {
    if (line == nullptr) return;
    OutputDebugStringA(line);
    deliverDebugLine(line);
#if defined(ZYPLAT_STATIC)
    // The release library's listener is out of reach; a loaded emulator's is the one tests attach.
    if (DebugLineEntry module_listener = win32::moduleDebugLine()) module_listener(line);
#endif
}

DevInfoSet getClassDevs(const Guid &interface_class, uint32_t flags) {
    const uint32_t needed = kDigcfPresent | kDigcfDeviceInterface;
    // Both bits must be present; further bits are accepted and reach the system call, while a
    // driver set ignores them.
    if ((flags & needed) != needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (const DriverOps *ops = win32::driver()) return win32::makeDriverSet(ops, interface_class);
    HDEVINFO set = SetupDiGetClassDevsA(asGuid(interface_class), nullptr, nullptr, flags);
    if (set != INVALID_HANDLE_VALUE) {
        try {
            win32::trackSystemSet(set);
        } catch (const std::bad_alloc &) {
            // A set that could not be tracked would be refused by every later call, including
            // destroyDeviceInfoList, so it is destroyed at once.
            SetupDiDestroyDeviceInfoList(set);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return INVALID_HANDLE_VALUE;
        }
    }
    return set;
}

bool enumDeviceInterfaces(DevInfoSet set, const Guid &interface_class, uint32_t member_index,
                          DeviceInterfaceData *data) {
    bool ours = false;
    const bool ok = win32::driverSetMember(set, interface_class, member_index, data, &ours);
    if (ours) return ok;
    // A value that is neither a driver handle nor a tracked set stops here, before setupapi would
    // follow it as an address.
    if (!win32::isSystemSet(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return SetupDiEnumDeviceInterfaces(set, nullptr, asGuid(interface_class), member_index,
                                       reinterpret_cast<PSP_DEVICE_INTERFACE_DATA>(data)) != FALSE;
}

bool getDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                              uint32_t detail_size, uint32_t *required_size) {
    bool ours = false;
    const bool ok = win32::driverSetDetail(set, data, detail, detail_size, required_size, &ours);
    if (ours) return ok;
    if (!win32::isSystemSet(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD required = 0;
    const BOOL native = SetupDiGetDeviceInterfaceDetailA(
        set, const_cast<PSP_DEVICE_INTERFACE_DATA>(reinterpret_cast<const SP_DEVICE_INTERFACE_DATA *>(data)),
        reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detail), detail_size, &required, nullptr);
    // Written on failure too: a caller may first ask with no buffer, get false, and read the size
    // to allocate.
    if (required_size != nullptr) *required_size = required;
    return native != FALSE;
}

bool destroyDeviceInfoList(DevInfoSet set) {
    bool ours = false;
    const bool ok = win32::closeDriverObject(set, true, &ours);
    if (ours) return ok;
    if (!win32::isSystemSet(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // Forgotten before it is destroyed. In the other order, another thread could be given the same
    // value by getClassDevs and then lose its tracking here.
    win32::forgetSystemSet(set);
    return SetupDiDestroyDeviceInfoList(set) != FALSE;
}

Handle createFile(const char *path, uint32_t access, uint32_t share_mode, uint32_t creation_disposition,
                  uint32_t flags) {
    if (path == nullptr || creation_disposition != kOpenExisting) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // With a driver present every path goes to it and flags is ignored; nothing falls back to the
    // system, even when the driver's open fails.
    if (const DriverOps *ops = win32::driver()) return win32::openDriverFile(ops, path, access, share_mode);
    return CreateFileA(path, access, share_mode, nullptr, creation_disposition, flags, nullptr);
}

bool deviceIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                     uint32_t *bytes_returned) {
    bool ours = false;
    const bool ok = win32::driverIoControl(file, code, in, in_size, out, out_size, bytes_returned, &ours);
    if (ours) return ok;
    DWORD returned = 0;
    const BOOL native = DeviceIoControl(file, code, const_cast<void *>(in), in_size, out, out_size, &returned, nullptr);
    if (bytes_returned != nullptr) *bytes_returned = returned;
    return native != FALSE;
}

#if !defined(ZYPLAT_STATIC)
uint32_t waitersForTesting(Handle object) {
    Waiters &w = waiters();
    std::lock_guard<std::mutex> g(w.lock);
    auto it = w.count.find(object);
    return it == w.count.end() ? 0 : it->second;
}

uint32_t waitsForTesting(uint32_t min_objects) {
    Waiters &w = waiters();
    std::lock_guard<std::mutex> g(w.lock);
    uint32_t n = 0;
    for (const auto &size : w.by_size)
        if (size.first >= min_objects) n += size.second;
    return n;
}
#endif

}  // namespace plat
