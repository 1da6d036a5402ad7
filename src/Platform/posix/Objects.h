// The POSIX handle table and its kernel objects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../Platform.h"

namespace plat::posix {

struct Waiter {
    std::condition_variable cv;
};

enum class Kind { Event, Mutex, Thread, File, DevInfoSet };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    std::vector<Waiter *> waiters;  // guarded by the table lock
};

// The one lock of all synchronisation state: waits on several objects need a
// consistent view of all of them.
std::mutex &stateLock();

Handle insert(std::shared_ptr<Object> obj);
std::shared_ptr<Object> lookup(Handle h);
template <class T>
std::shared_ptr<T> lookupAs(Handle h, Kind k) {
    auto o = lookup(h);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(o);
}
// Wakes every waiter of the object; the caller holds stateLock().
void notifyLocked(Object &o);

}  // namespace plat::posix
