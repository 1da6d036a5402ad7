// Events, mutexes and the waits on them (and on threads).
// Each object has its own lock; a wait records itself on its own stack and in
// the list of each object it waits on. A signal satisfies blocked waiters at
// once and consumes the object for them: an automatic-reset event set once
// satisfies exactly one waiter, and a woken waiter never has to compete again.
// Before it records itself a wait may spin, where that pays: a waiter that
// never sleeps costs its signaller no wake-up and itself no sleep, which on a
// loaded or virtual machine take tens of microseconds each. A mutex's holder
// lets go within microseconds, so a wait on one spins kMutexSpinUs; an event
// is spun for (up to kEventSpinUs) only while it is set at a fast rate (its
// last two sets that close, the last one recent), so an event signalled at a
// slow rate, e.g. one frame in milliseconds, is waited for asleep at once.
#include <algorithm>
#include <chrono>
#include <new>
#include <unordered_map>
#include <vector>

#include "Objects.h"

namespace plat::posix {
namespace {

constexpr int64_t kMutexSpinUs = 5;
constexpr int64_t kEventSpinUs = 50;

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The mutexes the calling thread has owned, so that a thread that ends while
// owning one releases it instead of blocking every later waiter. Only the owner
// touches its list; a mutex destroyed meanwhile just expires. An entry stays
// after a release (the same locks are taken again and again, and each entry is
// checked for ownership at the end), so taking and releasing touch no shared count.
struct OwnedMutexes {
    static constexpr size_t kKept = 16;
    struct Entry {
        const Object *raw;  // compared only: the object may be gone
        std::weak_ptr<Object> ref;
    };
    std::vector<Entry> list;
    ~OwnedMutexes() { releaseAll(); }
    void add(const std::shared_ptr<Object> &m) {
        for (Entry &e : list)
            if (e.raw == m.get()) {
                if (e.ref.expired()) e.ref = m;  // a new object where an old one was
                return;
            }
        if (list.size() >= kKept) prune();
        if (list.capacity() == 0) list.reserve(kKept);
        list.push_back(Entry{m.get(), m});
    }
    // Keeps the entries of the mutexes the thread still owns.
    void prune();
    void releaseAll();
};

OwnedMutexes &owned() {
    thread_local OwnedMutexes o;
    return o;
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

// True when it made the thread a mutex's owner (not a recursive take).
bool consume(Object &o, std::thread::id thread) {
    if (o.kind == Kind::Event) {
        auto &e = static_cast<Event &>(o);
        if (!e.manual_reset) e.signalled = false;
    } else if (o.kind == Kind::Mutex) {
        auto &m = static_cast<Mutex &>(o);
        if (m.recursion++ == 0) {
            m.owner = thread;
            return true;
        }
    }
    return false;
}

void link(Object &o, WaitLink &l) {
    l.prev = o.last;
    l.next = nullptr;
    (o.last ? o.last->next : o.first) = &l;
    o.last = &l;
    l.linked = true;
}

void unlink(Object &o, WaitLink &l) {
    if (!l.linked) return;
    (l.prev ? l.prev->next : o.first) = l.next;
    (l.next ? l.next->prev : o.last) = l.prev;
    l.linked = false;
}

void OwnedMutexes::prune() {
    const auto self = std::this_thread::get_id();
    size_t kept = 0;
    for (Entry &e : list) {
        auto p = e.ref.lock();
        if (!p) continue;
        auto &m = static_cast<Mutex &>(*p);
        std::lock_guard<ShortLock> g(m.lock);
        if (m.recursion == 0 || m.owner != self) continue;
        if (&list[kept] != &e) list[kept] = std::move(e);
        ++kept;
    }
    list.resize(kept);
}

void OwnedMutexes::releaseAll() {
    const auto self = std::this_thread::get_id();
    while (!list.empty()) {
        auto p = list.back().ref.lock();
        list.pop_back();
        if (!p) continue;
        auto &m = static_cast<Mutex &>(*p);
        std::lock_guard<ShortLock> g(m.lock);
        if (m.recursion == 0 || m.owner != self) continue;
        m.recursion = 0;
        m.owner = std::thread::id();
        signalledLocked(m);
    }
}

// Without the object's lock: may the object satisfy a wait now? A hint only;
// taking the object is decided under its lock.
bool maySatisfy(const Object &o) {
    switch (o.kind) {
    case Kind::Event: return static_cast<const Event &>(o).signalled.load(std::memory_order_relaxed);
    case Kind::Mutex: return static_cast<const Mutex &>(o).recursion.load(std::memory_order_relaxed) == 0;
    case Kind::Thread: return static_cast<const Thread &>(o).exited.load(std::memory_order_relaxed);
    default: return false;
    }
}

uint32_t fail(uint32_t error) {
    setLastError(error);
    return kWaitFailed;
}

// The objects of one wait, kept alive for all of it, closed or not; only as
// many references as the wait has are made.
class WaitRefs {
public:
    ~WaitRefs() {
        for (uint32_t i = 0; i < n_; ++i) at(i).~ObjectRef();
    }
    void add(ObjectRef o) { new (raw_ + n_++ * sizeof(Ref)) Ref(std::move(o)); }
    Object &operator[](uint32_t i) { return *at(i); }
    const std::shared_ptr<Object> &ref(uint32_t i) { return at(i).shared(); }

private:
    using Ref = ObjectRef;
    Ref &at(uint32_t i) { return *std::launder(reinterpret_cast<Ref *>(raw_ + i * sizeof(Ref))); }
    alignas(Ref) unsigned char raw_[kMaxWaitObjects * sizeof(Ref)];
    uint32_t n_ = 0;
};

// How long a wait that starts at now_us spins: the longest any of its objects pays for.
int64_t spinUs(WaitRefs &refs, uint32_t count, int64_t now_us) {
    int64_t spin = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Object &o = refs[i];
        if (o.kind == Kind::Mutex) spin = std::max(spin, kMutexSpinUs);
        if (o.kind != Kind::Event) continue;
        const auto &e = static_cast<const Event &>(o);
        const int64_t since = now_us - e.set_us.load(std::memory_order_relaxed);
        if (e.set_gap_us.load(std::memory_order_relaxed) < kEventSpinUs && since < 4 * kEventSpinUs)
            spin = kEventSpinUs;
    }
    return spin;
}

}  // namespace

void releaseAbandoned() { owned().releaseAll(); }

void signalledLocked(Object &o) {
    for (WaitLink *l = o.first; l != nullptr;) {
        WaitLink *next = l->next;
        Waiter &w = *l->waiter;
        if (!signalledFor(o, w.thread)) break;
        {
            std::lock_guard<std::mutex> g(w.lock);
            if (w.state == Waiter::State::Pending) {
                w.owns_first = consume(o, w.thread);
                w.state = Waiter::State::Done;
                w.index = l->index;
                w.cv.notify_one();
            }
        }
        // Satisfied elsewhere, timed out or satisfied here: it needs no place in the list.
        unlink(o, *l);
        l = next;
    }
}

void failWaitersLocked(Object &o) {
    while (WaitLink *l = o.first) {
        Waiter &w = *l->waiter;
        {
            std::lock_guard<std::mutex> g(w.lock);
            if (w.state == Waiter::State::Pending) {
                w.state = Waiter::State::Failed;
                w.cv.notify_one();
            }
        }
        unlink(o, *l);
    }
}

}  // namespace plat::posix

namespace plat {

using namespace posix;

Handle createEvent(bool manual_reset, bool initially_signalled) {
    return insert(std::make_shared<Event>(manual_reset, initially_signalled));
}

bool setEvent(Handle event) {
    const ObjectRef ref = use(event);
    auto *e = ref.as<Event>(Kind::Event);
    if (!e) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    const int64_t now = steadyUs();
    e->set_gap_us.store(now - e->set_us.exchange(now, std::memory_order_relaxed), std::memory_order_relaxed);
    std::lock_guard<ShortLock> g(e->lock);
    e->signalled = true;
    signalledLocked(*e);
    return true;
}

bool resetEvent(Handle event) {
    const ObjectRef ref = use(event);
    auto *e = ref.as<Event>(Kind::Event);
    if (!e) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    std::lock_guard<ShortLock> g(e->lock);
    e->signalled = false;
    return true;
}

Handle createMutex(bool initially_owned) {
    auto m = std::make_shared<Mutex>();
    if (initially_owned) {
        consume(*m, std::this_thread::get_id());
        owned().add(m);
    }
    return insert(m);
}

bool releaseMutex(Handle mutex) {
    const ObjectRef ref = use(mutex);
    auto *m = ref.as<Mutex>(Kind::Mutex);
    if (!m) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    std::lock_guard<ShortLock> g(m->lock);
    if (m->recursion == 0 || m->owner != std::this_thread::get_id()) {
        setLastError(kErrorNotOwner);
        return false;
    }
    if (--m->recursion == 0) {
        m->owner = std::thread::id();
        signalledLocked(*m);
    }
    return true;
}

uint32_t waitForMultipleObjects(uint32_t count, const Handle *objects, uint32_t timeout_ms) {
    if (count == 0 || count > kMaxWaitObjects || objects == nullptr) return fail(kErrorInvalidParameter);
    WaitRefs refs;
    for (uint32_t i = 0; i < count; ++i) {
        ObjectRef o = use(objects[i]);
        if (!o || !o->waitable()) return fail(kErrorInvalidHandle);
        refs.add(std::move(o));
    }
    using State = Waiter::State;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;  // read only by a wait that does not end at once
    Waiter w;
    w.thread = std::this_thread::get_id();
    // In index order: the lowest signalled one wins; with `record`, the others
    // get this wait in their lists.
    uint32_t linked = 0;
    bool closed = false;
    auto pass = [&](bool record) {
        for (uint32_t i = 0; i < count && !closed; ++i) {
            Object &o = refs[i];
            // Before the wait is recorded no other thread reaches w, and an event
            // or thread that does not look signalled is passed over without its lock.
            if (!record && o.kind != Kind::Mutex && !maySatisfy(o)) continue;
            std::lock_guard<ShortLock> g(o.lock);
            std::unique_lock<std::mutex> gw(w.lock, std::defer_lock);
            if (record) gw.lock();
            if (w.state != State::Pending) break;
            if (o.closed) {
                closed = true;
            } else if (signalledFor(o, w.thread)) {
                w.owns_first = consume(o, w.thread);
                w.state = State::Done;
                w.index = i;
            } else if (record) {
                w.links[i] = WaitLink{&w, i, nullptr, nullptr, false};
                link(o, w.links[i]);
                linked = i + 1;
            }
        }
    };
    pass(false);
    // Only this thread changes w.state until the wait is recorded.
    if (w.state == State::Pending && !closed && timeout_ms != 0) {
        start = Clock::now();
        const int64_t spin_us =
            spinUs(refs, count, std::chrono::duration_cast<std::chrono::microseconds>(start.time_since_epoch()).count());
        const auto spin_end = start + std::chrono::microseconds(spin_us);
        const auto pause_end = start + std::chrono::microseconds(std::min(spin_us, kMutexSpinUs));
        bool yielding = false;
        for (uint32_t n = 1; spin_us != 0 && w.state == State::Pending && !closed; ++n) {
            // Past the first microseconds the spin gives its core away between
            // looks: on a machine with more runnable threads than cores the
            // signaller may be the one waiting for it.
            if (yielding)
                std::this_thread::yield();
            else
                cpuRelax();
            bool any = false;
            for (uint32_t i = 0; i < count && !any; ++i) any = maySatisfy(refs[i]);
            if (any) pass(false);
            if (yielding || n % 64 == 0) {
                const auto now = Clock::now();
                if (now >= spin_end) break;
                yielding = now >= pause_end;
            }
        }
    }
    if (w.state == State::Pending && !closed && timeout_ms != 0) pass(true);
    {
        std::unique_lock<std::mutex> lk(w.lock);
        if (w.state == State::Pending && !closed && timeout_ms != 0) {
            if (timeout_ms == kInfinite) {
                w.cv.wait(lk, [&] { return w.state != State::Pending; });
            } else {
                const auto deadline = start + std::chrono::milliseconds(timeout_ms);
                w.cv.wait_until(lk, deadline, [&] { return w.state != State::Pending; });
            }
        }
        if (w.state == State::Pending) w.state = closed ? State::Failed : State::Gone;
    }
    // No signaller reaches the record once it is out of every list.
    for (uint32_t i = 0; i < linked; ++i) {
        std::lock_guard<ShortLock> g(refs[i].lock);
        unlink(refs[i], w.links[i]);
    }
    switch (w.state) {
    case State::Done:
        // Taken recursively: the thread's list has it already.
        if (w.owns_first) owned().add(refs.ref(w.index));
        return kWaitObject0 + w.index;
    case State::Failed: return fail(kErrorInvalidHandle);
    default: return kWaitTimeout;
    }
}

uint32_t waitersForTesting(Handle object) {
    auto o = lookup(object);
    if (!o) return 0;
    std::lock_guard<ShortLock> g(o->lock);
    uint32_t n = 0;
    for (WaitLink *l = o->first; l != nullptr; l = l->next) ++n;
    return n;
}

uint32_t waitsForTesting(uint32_t min_objects) {
    std::unordered_map<const Waiter *, uint32_t> links;
    forEachObjectForTesting(
        [](void *ctx, Object &o) {
            auto &m = *static_cast<std::unordered_map<const Waiter *, uint32_t> *>(ctx);
            std::lock_guard<ShortLock> g(o.lock);
            for (WaitLink *l = o.first; l != nullptr; l = l->next) ++m[l->waiter];
        },
        &links);
    uint32_t n = 0;
    for (const auto &w : links) n += w.second >= min_objects;
    return n;
}

uint32_t waitForSingleObject(Handle object, uint32_t timeout_ms) {
    return waitForMultipleObjects(1, &object, timeout_ms);
}

}  // namespace plat
