// Device files: the sharing rules between the opens of one path in this
// process, then the driver's own open; requests go to the driver that opened
// the file. The driver's close runs when the last reference is gone, so a
// request still running on another thread never meets a closed driver file.
#include <cctype>
#include <list>
#include <string>

#include "Driver.h"
#include "Objects.h"

namespace plat::posix {
namespace {

constexpr uint32_t kGenericAll = 0x10000000u;

struct Open {
    std::string path;
    uint32_t access;
    uint32_t share;
};

struct Shares {
    std::mutex lock;
    std::list<Open> opens;
};

Shares &shares() {
    static Shares *s = new Shares;  // never destroyed: handles may be closed at exit
    return *s;
}

bool samePath(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

uint32_t dataAccess(uint32_t access) {
    uint32_t a = access & (kGenericRead | kGenericWrite);
    if (access & kGenericAll) a |= kGenericRead | kGenericWrite;
    return a;
}

// Whether an open with (access, share) may live beside the existing one.
// An open without data access takes part in no sharing check.
bool compatible(const Open &existing, uint32_t access, uint32_t share) {
    if (access == 0 || existing.access == 0) return true;
    if ((access & kGenericRead) && !(existing.share & kFileShareRead)) return false;
    if ((access & kGenericWrite) && !(existing.share & kFileShareWrite)) return false;
    if ((existing.access & kGenericRead) && !(share & kFileShareRead)) return false;
    if ((existing.access & kGenericWrite) && !(share & kFileShareWrite)) return false;
    return true;
}

// Reserves the open's place among the path's opens, or fails with a sharing violation.
bool reserve(const std::string &path, uint32_t access, uint32_t share, std::list<Open>::iterator *entry) {
    Shares &s = shares();
    std::lock_guard<std::mutex> g(s.lock);
    for (const Open &o : s.opens)
        if (samePath(o.path, path) && !compatible(o, access, share)) return false;
    *entry = s.opens.insert(s.opens.end(), Open{path, access, share});
    return true;
}

void release(std::list<Open>::iterator entry) {
    Shares &s = shares();
    std::lock_guard<std::mutex> g(s.lock);
    s.opens.erase(entry);
}

struct File : Object {
    File(const DriverOps *o, void *f, std::list<Open>::iterator e) : Object(Kind::File), ops(o), file(f), entry(e) {}
    ~File() override { ops->close(file); }
    // The sharing ends with the last handle, as the close of a file does.
    void lastHandleClosed() override { release(entry); }

    const DriverOps *const ops;
    void *const file;
    const std::list<Open>::iterator entry;
};

}  // namespace
}  // namespace plat::posix

namespace plat {

using namespace posix;

Handle createFile(const char *path, uint32_t access, uint32_t share_mode, uint32_t creation_disposition,
                  uint32_t flags) {
    if (path == nullptr || creation_disposition != kOpenExisting) {
        setLastError(kErrorInvalidParameter);
        return invalidHandle();
    }
    const DriverOps *ops = driver();
    if (ops == nullptr) {
        setLastError(kErrorFileNotFound);
        return invalidHandle();
    }
    const uint32_t access_bits = dataAccess(access);
    std::list<Open>::iterator entry;
    if (!reserve(path, access_bits, share_mode, &entry)) {
        setLastError(kErrorSharingViolation);
        return invalidHandle();
    }
    uint32_t error = 0;
    void *file = ops->open(path, &error);
    if (file == nullptr) {
        release(entry);
        setLastError(error != 0 ? error : kErrorFileNotFound);
        return invalidHandle();
    }
    std::shared_ptr<File> obj;
    try {
        obj = std::make_shared<File>(ops, file, entry);
    } catch (const std::bad_alloc &) {
        ops->close(file);
        release(entry);
        setLastError(kErrorNotEnoughMemory);
        return invalidHandle();
    }
    Handle h = insert(obj);
    if (h == nullptr) {
        obj->lastHandleClosed();
        return invalidHandle();
    }
    return h;
}

bool deviceIoControl(Handle file, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                     uint32_t *bytes_returned) {
    uint32_t returned = 0;
    if (bytes_returned != nullptr) *bytes_returned = 0;
    auto f = lookupAs<File>(file, Kind::File);
    if (!f) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    if ((in == nullptr && in_size != 0) || (out == nullptr && out_size != 0)) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    uint32_t error = 0;
    const bool ok = f->ops->ioctl(f->file, code, in, in_size, out, out_size, &returned, &error);
    if (!ok) {
        setLastError(error != 0 ? error : kErrorGenFailure);
        return false;
    }
    if (bytes_returned != nullptr) *bytes_returned = returned > out_size ? out_size : returned;
    return true;
}

}  // namespace plat
