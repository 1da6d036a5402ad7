// Threads, sleeping and the zero-filled memory blocks.
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "Objects.h"

namespace plat {

using namespace posix;

namespace {
// Runs detached threads whose exit code stays readable through a handle, and wraps sleeping and
// zero-filled allocation. createThread inserts a shared Thread object before the thread starts;
// the thread stores its result there under the object's lock and signals it, and getExitCodeThread
// reads it under the same lock. Failures are reported through setLastError.
constexpr uint32_t kStillActive = 259;
}

Handle createThread(ThreadProc proc, void *arg) {
    if (proc == nullptr) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    auto t = std::make_shared<Thread>();
    Handle h = insert(t);
    if (h == nullptr) return nullptr;
    try {
        // The thread holds its own reference: its handle may be closed while it runs.
        std::thread([t, proc, arg] {
            const uint32_t code = proc(arg);
            // Runs before the exit is signalled, so whoever wakes on the thread's handle finds
            // this step already done.
            releaseAbandoned();
            std::lock_guard<ShortLock> g(t->lock);
            t->exit_code = code;
            t->exited = true;
            signalledLocked(*t);
        }).detach();
    } catch (const std::system_error &) {
        closeHandle(h);
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return h;
}

bool getExitCodeThread(Handle thread, uint32_t *code) {
    auto t = lookupAs<Thread>(thread, Kind::Thread);
    if (!t) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    if (code == nullptr) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard<ShortLock> g(t->lock);
    *code = t->exited ? t->exit_code : kStillActive;
    return true;
}

void sleepMs(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void *localAllocZeroed(size_t bytes) {
    // calloc may answer null for a size of 0, which would look like a failure here, so 0 bytes
    // becomes 1.
    void *p = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (p == nullptr) setLastError(kErrorNotEnoughMemory);
    return p;
}

void localFree(void *block) { std::free(block); }

}  // namespace plat
