// The POSIX handle table and the kernel objects behind its handles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "../Platform.h"
#include "../ShortLock.h"

namespace plat::posix {

enum class Kind { Event, Mutex, Thread, File, DevInfoSet };

struct Waiter;

// A blocked wait's place in one object's list of waiters (set up only for the
// objects of the wait, so a wait does not clear all kMaxWaitObjects of them).
struct WaitLink {
    Waiter *waiter;
    uint32_t index;  // of the object in the wait's list
    WaitLink *prev;
    WaitLink *next;
    bool linked;
};

// One blocked wait, on the waiting thread's stack. Whoever signals one of its
// objects satisfies it under the object's lock and then the waiter's, so an
// object is consumed for at most one waiter and no wake-up is lost.
// Lock order: an object's lock, then a waiter's.
struct Waiter {
    enum class State { Pending, Done, Failed, Gone };
    std::mutex lock;
    std::condition_variable cv;
    std::thread::id thread;
    State state = State::Pending;  // lock
    uint32_t index = 0;            // Done: the object consumed
    bool owns_first = false;       // Done: it made this thread a mutex's owner
    WaitLink links[kMaxWaitObjects];
};

// On lines of its own: the two sides of a hand-over write one object each,
// and a neighbour's lock must not move with it.
struct alignas(64) Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    bool waitable() const { return kind == Kind::Event || kind == Kind::Mutex || kind == Kind::Thread; }
    // Called once, outside every lock, when the last handle is closed.
    virtual void lastHandleClosed() {}

    const Kind kind;
    std::atomic<uint32_t> handles{0};
    // Guarded by lock (with each kind's state):
    ShortLock lock;
    bool closed = false;
    WaitLink *first = nullptr;  // waiters in arrival order
    WaitLink *last = nullptr;
};

// The state that decides whether a wait is satisfied is changed only under the
// object's lock; it is atomic so that a spinning wait may glance at it without.
struct Event : Object {
    Event(bool manual, bool signalled) : Object(Kind::Event), manual_reset(manual), signalled(signalled) {}
    const bool manual_reset;
    std::atomic<bool> signalled;
    // Steady-clock microseconds of the last set and the time since the one
    // before: tell a wait whether the event is set at a rate a spin pays for.
    std::atomic<int64_t> set_us{INT64_MIN / 4};     // never: long ago
    std::atomic<int64_t> set_gap_us{INT64_MAX / 4};  // never: far apart
};

struct Mutex : Object {
    Mutex() : Object(Kind::Mutex) {}
    std::thread::id owner;  // default id: unowned
    std::atomic<uint32_t> recursion{0};
};

static_assert(sizeof(Event) == 64 && sizeof(Mutex) == 64, "an event or a mutex fills one cache line, its lock with it");

struct Thread : Object {
    Thread() : Object(Kind::Thread) {}
    std::atomic<bool> exited{false};
    uint32_t exit_code = 0;
};

// Wakes the waiters that the object's new state satisfies; the caller holds o.lock.
void signalledLocked(Object &o);
// Fails every waiter of the object; the caller holds o.lock.
void failWaitersLocked(Object &o);
// Releases the mutexes the calling thread still owns (it is ending).
void releaseAbandoned();

// The object behind a handle for the length of one call. Events and mutexes
// come from the calling thread's cache of the ones it used last: a hit checks
// the handle's generation and takes no lock and no shared count, so the two
// sides of a hand-over do not pull each other's cache lines. The cached
// reference is kept only while a call uses it; a closed handle misses.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(std::shared_ptr<Object> counted) : counted_(std::move(counted)) {}
    ObjectRef(const std::shared_ptr<Object> *cached, uint32_t *pins) : cached_(cached), pins_(pins) { ++*pins_; }
    ObjectRef(ObjectRef &&o) noexcept : counted_(std::move(o.counted_)), cached_(o.cached_), pins_(o.pins_) {
        o.cached_ = nullptr;
        o.pins_ = nullptr;
    }
    ObjectRef(const ObjectRef &) = delete;
    ObjectRef &operator=(const ObjectRef &) = delete;
    ObjectRef &operator=(ObjectRef &&) = delete;
    ~ObjectRef() {
        if (pins_ != nullptr) --*pins_;
    }
    const std::shared_ptr<Object> &shared() const { return cached_ != nullptr ? *cached_ : counted_; }
    Object *get() const { return shared().get(); }
    Object *operator->() const { return get(); }
    Object &operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    template <class T>
    T *as(Kind k) const {
        Object *o = get();
        return o != nullptr && o->kind == k ? static_cast<T *>(o) : nullptr;
    }

private:
    std::shared_ptr<Object> counted_;
    const std::shared_ptr<Object> *cached_ = nullptr;
    uint32_t *pins_ = nullptr;
};

// nullptr with kErrorNotEnoughMemory when the table is full.
Handle insert(std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(Handle h);
// Every object of the table, one at a time, none of their locks held (tests only).
void forEachObjectForTesting(void (*fn)(void *ctx, Object &object), void *ctx);
ObjectRef use(Handle h);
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
