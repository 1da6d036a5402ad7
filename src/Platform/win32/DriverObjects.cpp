// The files and interface sets of a driver module on Windows. Each handle is a
// native event of its own (never signalled), so the values stay unique among
// the system's handles. The sharing ends with a file's last handle; the
// driver's close runs when no request on the file is still running.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "../common/InterfaceSet.h"
#include "../common/Sharing.h"
#include "Driver.h"

namespace plat::win32 {
namespace {

// Keeps a table from event handles to driver files and interface sets, and routes requests on
// those handles to the driver. openDriverFile and makeDriverSet add an Entry; requests, closes and
// duplicates look the handle up and report through *ours whether it was found, so that the caller
// knows when to ask the system instead. A DriverFile has two lifetimes: its handles count ends the
// sharing reservation, while its shared_ptr count runs the driver's close after the last running
// request lets go. The driver's open, ioctl and close run outside the table's lock.
struct DriverFile {
    DriverFile(const DriverOps *o, void *f, sharing::Entry e) : ops(o), file(f), entry(e) {}
    ~DriverFile() { ops->close(file); }
    const DriverOps *const ops;
    void *const file;
    const sharing::Entry entry;
    int handles = 1;  // guarded by the table's lock
};

// Exactly one of the two pointers is set in a stored entry; both empty is find's answer for an
// unknown handle.
struct Entry {
    std::shared_ptr<DriverFile> file;
    std::shared_ptr<const InterfaceSet> set;
};

struct Table {
    std::mutex lock;
    std::unordered_map<Handle, Entry> objects;
    std::unordered_set<DevInfoSet> system_sets;
};

Table &table() {
    static Table *t = new Table;  // never destroyed: handles may be closed at exit
    return *t;
}

// The event exists only to supply a unique key. If the table cannot grow, the event is closed
// again, so a null result leaves nothing behind.
Handle add(Entry e) {
    HANDLE token = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (token == nullptr) return nullptr;
    try {
        Table &t = table();
        std::lock_guard<std::mutex> g(t.lock);
        t.objects.emplace(token, std::move(e));
    } catch (const std::bad_alloc &) {
        CloseHandle(token);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return token;
}

// Returns a copy on purpose: its shared_ptr keeps the file or set alive after the lock is dropped,
// even if another thread closes the handle meanwhile.
Entry find(Handle h) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(h);
    return it == t.objects.end() ? Entry{} : it->second;
}

bool fail(uint32_t error) {
    SetLastError(error);
    return false;
}

}  // namespace

Handle openDriverFile(const DriverOps *ops, const char *path, uint32_t access, uint32_t share) {
    sharing::Entry entry;
    // The reservation comes first, so a sharing conflict never reaches the driver. Each failure
    // below has to give it back, because ~DriverFile closes the file but does not release the
    // sharing.
    if (!sharing::reserve(path, access, share, &entry)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    uint32_t error = 0;
    void *file = ops->open(path, &error);
    if (file == nullptr) {
        sharing::release(entry);
        SetLastError(error != 0 ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<DriverFile> f;
    try {
        f = std::make_shared<DriverFile>(ops, file, entry);
    } catch (const std::bad_alloc &) {
        ops->close(file);
        sharing::release(entry);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    Handle h = add(Entry{f, nullptr});
    // Only the reservation is undone by hand here: f still owns the driver's file and closes it on
    // return.
    if (h == nullptr) {
        sharing::release(entry);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

Handle makeDriverSet(const DriverOps *ops, const Guid &interface_class) {
    std::shared_ptr<const InterfaceSet> set;
    try {
        set = std::make_shared<const InterfaceSet>(ops, interface_class);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    Handle h = add(Entry{nullptr, set});
    return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool driverIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                     uint32_t *bytes_returned, bool *ours) {
    // This copy holds the file for the whole request, so a concurrent closeDriverObject cannot run
    // the driver's close under it.
    const Entry e = find(file);
    const std::shared_ptr<DriverFile> &f = e.file;
    *ours = e.file || e.set;
    if (!*ours) return false;
    if (bytes_returned != nullptr) *bytes_returned = 0;
    if (!f) return fail(ERROR_INVALID_HANDLE);
    // A null buffer is accepted only with size 0.
    if ((in == nullptr && in_size != 0) || (out == nullptr && out_size != 0)) return fail(ERROR_INVALID_PARAMETER);
    uint32_t error = 0, returned = 0;
    if (!f->ops->ioctl(f->file, code, in, in_size, out, out_size, &returned, &error))
        return fail(error != 0 ? error : ERROR_GEN_FAILURE);
    // The count is capped at the caller's buffer: if the driver reports 80 bytes for an out_size
    // of 64, the caller gets 64.
    if (bytes_returned != nullptr) *bytes_returned = returned > out_size ? out_size : returned;
    return true;
}

bool driverSetMember(DevInfoSet set, const Guid &interface_class, uint32_t member_index, DeviceInterfaceData *data,
                     bool *ours) {
    Entry e = find(set);
    *ours = e.file || e.set;
    if (!*ours) return false;
    if (!e.set) return fail(ERROR_INVALID_HANDLE);
    return e.set->member(interface_class, member_index, data);
}

bool driverSetDetail(DevInfoSet set, const DeviceInterfaceData *data, DeviceInterfaceDetailData *detail,
                     uint32_t detail_size, uint32_t *required_size, bool *ours) {
    Entry e = find(set);
    *ours = e.file || e.set;
    if (!*ours) return false;
    if (!e.set) return fail(ERROR_INVALID_HANDLE);
    return e.set->detail(data, detail, detail_size, required_size);
}

bool closeDriverObject(Handle object, bool is_set, bool *ours) {
    // Declared before the locked block so that it is destroyed after the lock is released; if a
    // request still holds the file, the close waits for that request instead.
    std::shared_ptr<DriverFile> last;  // the driver's close runs outside the lock
    {
        Table &t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(object);
        *ours = it != t.objects.end();
        if (!*ours) return false;
        // A file handle passed as a set, or the reverse, is refused with *ours true, so the caller
        // does not hand the event to the system's own close.
        if ((it->second.set != nullptr) != is_set) return fail(ERROR_INVALID_HANDLE);
        if (it->second.file && --it->second.file->handles == 0) {
            sharing::release(it->second.file->entry);
            last = it->second.file;
        }
        t.objects.erase(it);
    }
    // Closed only after the entry is gone: once closed, the system may reuse the value for a new
    // event, whose add would then collide with the old key.
    CloseHandle(object);
    return true;
}

Handle duplicateDriverObject(Handle object, bool *ours) {
    Entry e = find(object);
    *ours = e.file || e.set;
    if (!*ours) return nullptr;
    if (!e.file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(table().lock);
        // Counted before the new handle exists, so that closing the original while add runs does
        // not bring the count to 0 and end the sharing.
        ++e.file->handles;
    }
    Handle h = add(e);
    if (h == nullptr) {
        std::lock_guard<std::mutex> g(table().lock);
        // If the original was closed in the meantime, this is the last count and the reservation
        // must be released here.
        if (--e.file->handles == 0) sharing::release(e.file->entry);
    }
    return h;
}

void trackSystemSet(DevInfoSet set) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.system_sets.insert(set);
}

bool isSystemSet(DevInfoSet set) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.system_sets.count(set) != 0;
}

void forgetSystemSet(DevInfoSet set) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.system_sets.erase(set);
}

bool isDriverObject(Handle object) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.objects.count(object) != 0;
}

}  // namespace plat::win32
