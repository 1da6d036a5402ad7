// Device files: the sharing rules between the opens of one path in this
// process, then the driver's own open; requests go to the driver that opened
// the file. The driver's close runs when the last reference is gone, so a
// request still running on another thread never meets a closed driver file.
#include "../common/Sharing.h"
#include "Driver.h"
#include "Objects.h"

namespace plat::posix {
namespace {

struct File : Object {
    File(const DriverOps *o, void *f, sharing::Entry e) : Object(Kind::File), ops(o), file(f), entry(e) {}
    ~File() override { ops->close(file); }
    // The sharing ends with the last handle, as the close of a file does.
    void lastHandleClosed() override { sharing::release(entry); }

    const DriverOps *const ops;
    void *const file;
    const sharing::Entry entry;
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
    sharing::Entry entry;
    if (!sharing::reserve(path, access, share_mode, &entry)) {
        setLastError(kErrorSharingViolation);
        return invalidHandle();
    }
    uint32_t error = 0;
    void *file = ops->open(path, &error);
    if (file == nullptr) {
        sharing::release(entry);
        setLastError(error != 0 ? error : kErrorFileNotFound);
        return invalidHandle();
    }
    std::shared_ptr<File> obj;
    try {
        obj = std::make_shared<File>(ops, file, entry);
    } catch (const std::bad_alloc &) {
        ops->close(file);
        sharing::release(entry);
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
