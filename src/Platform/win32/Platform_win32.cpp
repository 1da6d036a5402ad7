// The platform layer on Windows: every entry is the native service.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <setupapi.h>

#include <cstddef>
#include <mutex>
#include <new>

#include "../Platform.h"

namespace plat {

static_assert(sizeof(Guid) == sizeof(GUID), "Guid has GUID's layout");
static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA), "interface data layout");
static_assert(offsetof(DeviceInterfaceData, interfaceClassGuid) == offsetof(SP_DEVICE_INTERFACE_DATA, InterfaceClassGuid),
              "interface data layout");
static_assert(offsetof(DeviceInterfaceData, reserved) == offsetof(SP_DEVICE_INTERFACE_DATA, Reserved),
              "interface data layout");
static_assert(offsetof(DeviceInterfaceDetailData, devicePath) == offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath),
              "detail layout");
static_assert(kWaitTimeout == WAIT_TIMEOUT && kWaitFailed == WAIT_FAILED && kInfinite == INFINITE, "wait codes");

namespace {

const GUID *asGuid(const Guid &g) { return reinterpret_cast<const GUID *>(&g); }

struct ThreadStart {
    ThreadProc proc;
    void *arg;
};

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

// The listener sees the lines as a debugger would; the lock makes detaching final.
struct Channel {
    std::recursive_mutex lock;
    DebugListener fn = nullptr;
    void *ctx = nullptr;
};
Channel &channel() {
    static Channel *c = new Channel;
    return *c;
}
thread_local bool t_delivering = false;
struct Delivering {
    Delivering() { t_delivering = true; }
    ~Delivering() { t_delivering = false; }
};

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

uint32_t waitForSingleObject(Handle object, uint32_t timeout_ms) {
    return mapWait(WaitForSingleObject(object, timeout_ms), 1);
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle *objects, uint32_t timeout_ms) {
    return mapWait(WaitForMultipleObjects(count, objects, FALSE, timeout_ms), count);
}

bool closeHandle(Handle object) { return CloseHandle(object) != FALSE; }

Handle duplicateHandle(Handle object) {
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
    if (h == nullptr) delete start;
    return h;
}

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

void *localAllocZeroed(size_t bytes) { return LocalAlloc(LPTR, bytes); }
void localFree(void *block) {
    if (block != nullptr) LocalFree(block);
}

void outputDebugString(const char *line) {
    if (line == nullptr) return;
    OutputDebugStringA(line);
    if (t_delivering) return;
    Channel &c = channel();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    if (c.fn == nullptr) return;
    Delivering mark;
    c.fn(c.ctx, line);
}

void setDebugListener(DebugListener fn, void *ctx) {
    Channel &c = channel();
    std::lock_guard<std::recursive_mutex> g(c.lock);
    c.fn = fn;
    c.ctx = fn ? ctx : nullptr;
}

DevInfoSet getClassDevs(const Guid &interface_class, uint32_t flags) {
    return SetupDiGetClassDevsA(asGuid(interface_class), nullptr, nullptr, flags);
}

bool enumDeviceInterfaces(DevInfoSet set, const Guid &interface_class, uint32_t member_index,
                          DeviceInterfaceData *data) {
    return SetupDiEnumDeviceInterfaces(set, nullptr, asGuid(interface_class), member_index,
                                       reinterpret_cast<PSP_DEVICE_INTERFACE_DATA>(data)) != FALSE;
}

bool getDeviceInterfaceDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                              uint32_t detail_size, uint32_t *required_size) {
    DWORD required = 0;
    const BOOL ok = SetupDiGetDeviceInterfaceDetailA(
        set, const_cast<PSP_DEVICE_INTERFACE_DATA>(reinterpret_cast<const SP_DEVICE_INTERFACE_DATA *>(data)),
        reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detail), detail_size, &required, nullptr);
    if (required_size != nullptr) *required_size = required;
    return ok != FALSE;
}

bool destroyDeviceInfoList(DevInfoSet set) { return SetupDiDestroyDeviceInfoList(set) != FALSE; }

Handle createFile(const char *path, uint32_t access, uint32_t share_mode, uint32_t creation_disposition,
                  uint32_t flags) {
    return CreateFileA(path, access, share_mode, nullptr, creation_disposition, flags, nullptr);
}

bool deviceIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                     uint32_t *bytes_returned) {
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(file, code, const_cast<void *>(in), in_size, out, out_size, &returned, nullptr);
    if (bytes_returned != nullptr) *bytes_returned = returned;
    return ok != FALSE;
}

}  // namespace plat
