// The emulated camera kernel driver: device interfaces of the camera class,
// file objects, and the dispatch of the nine requests. A request is checked as
// a real driver would (code, sizes, every fixed field) and refused whole when
// anything is off; a refusal is counted on the camera.
#include <cstring>

#include "Machine.h"
#include "Platform/Platform.h"
#include "board/Board.h"
#include "driver/DriverFile.h"
#include "driver/DriverMemory.h"
#include "driver/Requests.h"
#include "zyemu.h"

namespace zyemu {
namespace {

// Acts as the kernel side of the camera through a table of four operations: a caller lists device
// paths, opens one, sends requests on the handle and closes it. The handle is a DriverFile, which
// holds the camera and the memory granted to that open. handleRequest screens the call, hands the
// four memory codes to DriverMemory.cpp and the rest to dispatch. Registers, events and bus
// mappings are touched under the board's lock, which the handlers take themselves, so
// handleRequest must not hold it when calling them.
const plat::Guid kCameraClass = {0x29D2A384, 0x2E47, 0x49B5, {0xAE, 0xBF, 0x69, 0x62, 0xC2, 0x2B, 0xD7, 0xC2}};

bool guidEqual(const plat::Guid &a, const plat::Guid &b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

bool enumInterface(const plat::Guid &interface_class, uint32_t member_index, char *path, size_t path_size) {
    if (!guidEqual(interface_class, kCameraClass)) return false;
    auto list = Machine::instance().cameras();
    if (member_index >= list.size()) return false;
    const std::string &p = list[member_index]->path();
    // The terminating zero needs room too: a path of 10 characters takes a path_size of at least
    // 11. A short buffer gives the same false as an index past the end.
    if (path == nullptr || path_size <= p.size()) return false;
    std::memcpy(path, p.c_str(), p.size() + 1);
    return true;
}

void *openDevice(const char *path, uint32_t *error) {
    auto cam = path ? Machine::instance().cameraByPath(path) : nullptr;
    if (!cam) {
        *error = plat::kErrorFileNotFound;
        return nullptr;
    }
    // The DriverFile is created only after openFile agrees, so a refusal leaves nothing to undo.
    // closeFile in closeDevice is the counterpart.
    if (!cam->openFile(error)) return nullptr;
    auto *file = new DriverFile;
    file->camera = std::move(cam);
    return file;
}

void closeDevice(void *handle) {
    auto *file = static_cast<DriverFile *>(handle);
    if (!file) return;
    // This takes the board's lock itself, hence the call outside the guarded scope below. It
    // reaches the bus through file->camera, so it has to come before the delete.
    releaseFileMemory(*file);
    {
        // The scope ends the guard before the delete, which may drop the last reference to the
        // camera whose board owns this lock.
        std::lock_guard<BoardLock> g(file->camera->board().lock());
        file->camera->forgetEvent(file);
    }
    file->camera->closeFile();
    delete file;
}

// A register block names one 32-bit register of region 0 inside the register space.
bool registerOf(const void *block, bool is_read, uint32_t *reg) {
    const auto *b = static_cast<const uint8_t *>(block);
    if (b[0] != 0) return false;                             // region
    if (is_read && (b[1] | b[2] | b[3]) != 0) return false;  // padding of a read
    uint32_t offset = le32(block, 4);
    if (le32(block, 8) != 4 || le32(block, 12) != 1) return false;  // width, count
    // The offset counts bytes and the result counts registers: 0x10 gives register 4, 0x12 is
    // refused as unaligned.
    if (offset % 4 != 0 || offset / 4 >= kRegisterCount) return false;
    *reg = offset / 4;
    return true;
}

// One call's arguments, borrowed from the caller. bytes_returned is never null here, since
// handleRequest puts a dummy in its place.
struct Request {
    DriverFile *file;
    uint32_t code;
    const void *in;
    uint32_t in_size;
    void *out;
    uint32_t out_size;
    uint32_t *bytes_returned;
};

// Sizes must match exactly, a larger buffer is refused as well. A null pointer passes only where
// the expected size is 0.
bool sizesAre(const Request &r, uint32_t in_size, uint32_t out_size) {
    if (r.in_size != in_size || (in_size > 0 && r.in == nullptr)) return false;
    if (r.out_size != out_size || (out_size > 0 && r.out == nullptr)) return false;
    return true;
}

// Carries out a well-formed request; false when the request is malformed.
bool dispatch(const Request &r, Board &board, uint32_t *error) {
    Camera &cam = *r.file->camera;
    uint32_t reg = 0;
    switch (r.code) {
    case kReqRegRead: {
        // The size check must stay first: registerOf reads 16 bytes of the block without checking
        // its length.
        if (!sizesAre(r, kRegReadBlockSize, 4) || !registerOf(r.in, true, &reg)) return false;
        std::lock_guard<BoardLock> g(board.lock());
        put32(r.out, 0, board.read(reg));
        *r.bytes_returned = 4;
        return true;
    }
    case kReqRegWrite: {
        if (!sizesAre(r, kRegWriteBlockSize, 0) || !registerOf(r.in, false, &reg)) return false;
        std::lock_guard<BoardLock> g(board.lock());
        board.write(reg, le32(r.in, 16));
        return true;
    }
    case kReqSetEvent: {
        if (!sizesAre(r, kSetEventSize, 0)) return false;
        uint64_t value = le64(r.in, 0);
        auto *event = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
        if (!plat::isValid(event)) return false;
        std::lock_guard<BoardLock> g(board.lock());
        // The event is stored together with its file, so that a stop or a close can withdraw it by
        // naming the same file.
        cam.setEvent(r.file, event);
        return true;
    }
    case kReqEventSource: {
        if (!sizesAre(r, kEventSourceSize, kEventSourceSize)) return false;
        // The file handle's value is the caller's; the driver knows its file by the object.
        if (le64(r.in, 0) == 0 || le64(r.in, 8) != 2 || le32(r.in, 16) != 52 || le32(r.in, 20) != 0xFFFFFFFFu ||
            le32(r.in, 24) != 0)
            return false;
        std::lock_guard<BoardLock> g(board.lock());
        // Check and arming share one guard; otherwise a stop or close on another thread could
        // withdraw the event in between.
        if (cam.event() == nullptr) {
            *error = plat::kErrorInvalidParameter;  // no event handed over on this device
            return false;
        }
        cam.armEvent(r.file);
        // The reply is the request echoed. Callers may pass one buffer for both, or overlapping
        // ones, which memmove allows.
        if (r.out != r.in) std::memmove(r.out, r.in, kEventSourceSize);
        *r.bytes_returned = kEventSourceSize;
        return true;
    }
    case kReqStop: {
        if (!sizesAre(r, kStopSize, kStopSize) || static_cast<const uint8_t *>(r.in)[0] != 0) return false;
        std::lock_guard<BoardLock> g(board.lock());
        cam.forgetEvent(r.file);
        static_cast<uint8_t *>(r.out)[0] = 0;
        *r.bytes_returned = 1;
        return true;
    }
    default: *error = plat::kErrorNotSupported; return false;
    }
}

bool handleRequest(void *handle, uint32_t code, const void *in, uint32_t in_size, void *out, uint32_t out_size,
                   uint32_t *bytes_returned, uint32_t *error) {
    auto *file = static_cast<DriverFile *>(handle);
    uint32_t dummy_returned = 0;
    uint32_t dummy_error = 0;
    if (!bytes_returned) bytes_returned = &dummy_returned;
    if (!error) error = &dummy_error;
    *bytes_returned = 0;
    // The three early returns from here on skip the count at the end: a null handle, an unplugged
    // camera and an injected failure are not refused requests.
    if (!file) {
        *error = plat::kErrorInvalidHandle;
        return false;
    }
    Camera &cam = *file->camera;
    if (!cam.plugged()) {
        *error = plat::kErrorDeviceRemoved;
        return false;
    }
    if (cam.takeInjectedFailure(code)) {
        *error = plat::kErrorGenFailure;
        return false;
    }
    Board &board = cam.board();
    MemoryRequest mem{in, in_size, out, out_size, bytes_returned};
    bool ok;
    *error = plat::kErrorInvalidParameter;
    // The error is preset, so a handler that just returns false reports an invalid parameter. It
    // stays set after a success too, so it means something only when the result is false.
    switch (code) {
    case kReqLockBuffer: ok = lockBuffer(*file, mem, error); break;
    case kReqUnlockBuffer: ok = unlockBuffer(*file, mem, error); break;
    case kReqAllocCommon: ok = allocCommon(*file, mem, error); break;
    case kReqFreeCommon: ok = freeCommon(*file, mem, error); break;
    default: ok = dispatch(Request{file, code, in, in_size, out, out_size, bytes_returned}, board, error); break;
    }
    if (!ok) {
        // The handlers' own guards ended when they returned, so the lock can be taken again here.
        std::lock_guard<BoardLock> g(board.lock());
        board.countRefusedRequest();
    }
    return ok;
}

const plat::DriverOps kOps = {enumInterface, openDevice, closeDevice, handleRequest};

}  // namespace
}  // namespace zyemu

// C linkage keeps the exported name unmangled. The table is static and needs no release.
extern "C" ZYEMU_API const plat::DriverOps *zyplat_driver_entry() { return &zyemu::kOps; }
