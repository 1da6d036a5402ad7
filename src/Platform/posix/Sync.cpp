// Events, mutexes and the waits on them (and on threads).
// A signal satisfies blocked waiters at once, under the state lock, and
// consumes the object for them: an automatic-reset event set once satisfies
// exactly one waiter, and a woken waiter never has to compete again.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "Objects.h"

namespace plat::posix {
namespace {

// The mutexes each thread owns (stateLock()), so that a thread that ends
// while owning one releases it instead of blocking every later waiter; its
// id may be reused by a new thread, which must not inherit the ownership.
std::unordered_multimap<std::thread::id, std::weak_ptr<Mutex>> &owned() {
    static auto *m = new std::unordered_multimap<std::thread::id, std::weak_ptr<Mutex>>;
    return *m;
}

void forgetOwner(Mutex &m) {
    auto range = owned().equal_range(m.owner);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.lock().get() == &m) {
            owned().erase(it);
            return;
        }
    }
}

struct ExitRelease {
    ~ExitRelease() { releaseAbandoned(std::this_thread::get_id()); }
};

// Called on a thread that has just become an owner.
void armExitRelease() {
    thread_local ExitRelease release;
    (void)release;
}

bool signalledFor(const Object &o, std::thread::id thread) {
    switch (o.kind) {
        case Kind::Event: return static_cast<const Event &>(o).signalled;
        case Kind::Mutex: {
            const auto &m = static_cast<const Mutex &>(o);
            return m.recursion == 0 || m.owner == thread;
        }
        case Kind::Thread: return static_cast<const Thread &>(o).exited;
        default: return false;
    }
}

void consume(Object &o, std::thread::id thread) {
    if (o.kind == Kind::Event) {
        auto &e = static_cast<Event &>(o);
        if (!e.manual_reset) e.signalled = false;
    } else if (o.kind == Kind::Mutex) {
        auto &m = static_cast<Mutex &>(o);
        if (m.recursion++ == 0) {
            m.owner = thread;
            owned().emplace(thread, m.weak_from_this());
        }
    }
}


// The lowest signalled index of the waiter's objects is consumed.
bool trySatisfy(Waiter &w) {
    for (size_t i = 0; i < w.objects.size(); ++i) {
        if (signalledFor(*w.objects[i], w.thread)) {
            consume(*w.objects[i], w.thread);
            w.index = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

void unregister(Waiter &w) {
    for (Object *o : w.objects) {
        auto &list = o->waiters;
        auto it = std::find(list.begin(), list.end(), &w);
        if (it != list.end()) list.erase(it);
    }
}

uint32_t won(const Waiter &w) {
    if (w.objects[w.index]->kind == Kind::Mutex) armExitRelease();
    return kWaitObject0 + w.index;
}

uint32_t fail(uint32_t error) {
    setLastError(error);
    return kWaitFailed;
}

}  // namespace

void releaseAbandoned(std::thread::id thread) {
    std::lock_guard<std::mutex> g(stateLock());
    std::vector<std::shared_ptr<Mutex>> held;
    auto range = owned().equal_range(thread);
    for (auto it = range.first; it != range.second; ++it)
        if (auto m = it->second.lock()) held.push_back(std::move(m));
    owned().erase(range.first, range.second);
    for (auto &m : held) {
        if (m->recursion == 0 || m->owner != thread) continue;
        m->recursion = 0;
        m->owner = std::thread::id();
        signalledLocked(*m);
    }
}

void Mutex::lastHandleClosed() {
    std::lock_guard<std::mutex> g(stateLock());
    if (recursion != 0) forgetOwner(*this);
}

std::mutex &stateLock() {
    static std::mutex *m = new std::mutex;  // never destroyed: detached threads may outlive main
    return *m;
}

void signalledLocked(Object &o) {
    // A satisfied waiter leaves the list, so walk a copy.
    const std::vector<Waiter *> waiters = o.waiters;
    for (Waiter *w : waiters) {
        if (!signalledFor(o, w->thread)) break;
        if (w->done || w->failed || !trySatisfy(*w)) continue;
        w->done = true;
        unregister(*w);
        w->cv.notify_one();
    }
}

void failWaitersLocked(Object &o) {
    const std::vector<Waiter *> waiters = o.waiters;
    for (Waiter *w : waiters) {
        w->failed = true;
        unregister(*w);
        w->cv.notify_one();
    }
}

}  // namespace plat::posix

namespace plat {

using namespace posix;

Handle createEvent(bool manual_reset, bool initially_signalled) {
    return insert(std::make_shared<Event>(manual_reset, initially_signalled));
}

bool setEvent(Handle event) {
    auto e = lookupAs<Event>(event, Kind::Event);
    if (!e) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    std::lock_guard<std::mutex> g(stateLock());
    e->signalled = true;
    signalledLocked(*e);
    return true;
}

bool resetEvent(Handle event) {
    auto e = lookupAs<Event>(event, Kind::Event);
    if (!e) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    std::lock_guard<std::mutex> g(stateLock());
    e->signalled = false;
    return true;
}

Handle createMutex(bool initially_owned) {
    auto m = std::make_shared<Mutex>();
    if (initially_owned) {
        std::lock_guard<std::mutex> g(stateLock());
        consume(*m, std::this_thread::get_id());
        armExitRelease();
    }
    Handle h = insert(m);
    if (h == nullptr && initially_owned) {
        std::lock_guard<std::mutex> g(stateLock());
        forgetOwner(*m);
    }
    return h;
}

bool releaseMutex(Handle mutex) {
    auto m = lookupAs<Mutex>(mutex, Kind::Mutex);
    if (!m) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    std::lock_guard<std::mutex> g(stateLock());
    if (m->recursion == 0 || m->owner != std::this_thread::get_id()) {
        setLastError(kErrorNotOwner);
        return false;
    }
    if (--m->recursion == 0) {
        forgetOwner(*m);
        m->owner = std::thread::id();
        signalledLocked(*m);
    }
    return true;
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle *objects, uint32_t timeout_ms) {
    if (count == 0 || count > kMaxWaitObjects || objects == nullptr) return fail(kErrorInvalidParameter);
    // The references keep the objects alive for the whole wait, closed or not.
    std::shared_ptr<Object> refs[kMaxWaitObjects];
    Waiter w;
    w.thread = std::this_thread::get_id();
    w.objects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        refs[i] = lookup(objects[i]);
        if (!refs[i] || !refs[i]->waitable()) return fail(kErrorInvalidHandle);
        w.objects.push_back(refs[i].get());
    }

    std::unique_lock<std::mutex> lk(stateLock());
    for (Object *o : w.objects)
        if (o->closed) return fail(kErrorInvalidHandle);
    if (trySatisfy(w)) return won(w);
    if (timeout_ms == 0) return kWaitTimeout;

    for (Object *o : w.objects) o->waiters.push_back(&w);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!w.done && !w.failed) {
        if (timeout_ms == kInfinite) {
            w.cv.wait(lk);
        } else if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    if (w.done) return won(w);
    if (w.failed) return fail(kErrorInvalidHandle);
    unregister(w);
    return kWaitTimeout;
}

uint32_t waitersForTesting(Handle object) {
    auto o = lookup(object);
    if (!o) return 0;
    std::lock_guard<std::mutex> g(stateLock());
    return static_cast<uint32_t>(o->waiters.size());
}

uint32_t waitForSingleObject(Handle object, uint32_t timeout_ms) {
    return waitForMultipleObjects(1, &object, timeout_ms);
}

}  // namespace plat
