// The POSIX handle table and the kernel objects behind its handles.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../Platform.h"

namespace plat::posix {

enum class Kind { Event, Mutex, Thread, File, DevInfoSet };

struct Object;

// One blocked wait. It is satisfied by whoever signals one of its objects,
// under stateLock(), so no wake-up can be lost between a check and a sleep.
struct Waiter {
    std::condition_variable cv;
    std::vector<Object *> objects;
    std::thread::id thread;
    bool done = false;     // satisfied: index tells which object was consumed
    bool failed = false;   // an object lost its last handle
    uint32_t index = 0;
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    bool waitable() const { return kind == Kind::Event || kind == Kind::Mutex || kind == Kind::Thread; }
    // Called once, outside every lock, when the last handle is closed.
    virtual void lastHandleClosed() {}

    const Kind kind;
    uint32_t handles = 0;           // guarded by the table's lock
    // Guarded by stateLock():
    bool closed = false;
    std::vector<Waiter *> waiters;  // in arrival order
};

struct Event : Object {
    Event(bool manual, bool signalled) : Object(Kind::Event), manual_reset(manual), signalled(signalled) {}
    const bool manual_reset;
    bool signalled;  // stateLock()
};

struct Mutex : Object, std::enable_shared_from_this<Mutex> {
    Mutex() : Object(Kind::Mutex) {}
    void lastHandleClosed() override;
    std::thread::id owner;  // stateLock(); default id: unowned
    uint32_t recursion = 0;
};

struct Thread : Object {
    Thread() : Object(Kind::Thread) {}
    bool exited = false;  // stateLock()
    uint32_t exit_code = 0;
};

// The one lock of all synchronisation state: a wait on several objects needs a
// consistent view of all of them.
std::mutex &stateLock();

// Wakes the waiters that the object's new state satisfies; the caller holds stateLock().
void signalledLocked(Object &o);
// Fails every waiter of the object; the caller holds stateLock().
void failWaitersLocked(Object &o);
// Releases the mutexes the ending thread still owns.
void releaseAbandoned(std::thread::id thread);

// nullptr with kErrorNotEnoughMemory when the table is full.
Handle insert(std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(Handle h);
template <class T>
std::shared_ptr<T> lookupAs(Handle h, Kind k) {
    auto o = lookup(h);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(o);
}
// Drops the handle; the last handle of the object runs its close path.
// False for an unknown or stale handle and for one of the wrong family:
// device information sets are released only as sets, kernel objects only by closeHandle.
bool remove(Handle h, bool dev_info_set);
// Another handle to the object behind h; nullptr for an unknown handle or a full table.
Handle duplicate(Handle h);

}  // namespace plat::posix
