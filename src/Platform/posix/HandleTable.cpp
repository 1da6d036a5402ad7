// The process's handle table. A handle value carries a slot index and the
// slot's generation, so a closed handle stays invalid after its slot is reused;
// freed slots are reused in the order they were freed, as late as possible.
#include <deque>

#include "Objects.h"

namespace plat::posix {
namespace {

constexpr unsigned kIndexBits = sizeof(uintptr_t) == 8 ? 32 : 20;
constexpr uintptr_t kIndexMask = (uintptr_t(1) << kIndexBits) - 1;
constexpr uintptr_t kGenerationMask = sizeof(uintptr_t) == 8 ? 0xFFFFFFFFu : 0xFFFu;
constexpr size_t kMaxSlots = size_t(1) << 20;

struct Slot {
    uintptr_t generation = 1;
    std::shared_ptr<Object> object;
};

struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::deque<size_t> free_slots;
};

Table &table() {
    static Table *t = new Table;  // never destroyed: detached threads may outlive main
    return *t;
}

Handle encode(size_t index, uintptr_t generation) {
    return reinterpret_cast<Handle>((generation << kIndexBits) | (uintptr_t(index) + 1));
}

// The slot a handle names, or nullptr; the caller holds the table's lock.
Slot *find(Table &t, Handle h) {
    const auto v = reinterpret_cast<uintptr_t>(h);
    const uintptr_t low = v & kIndexMask;
    if (low == 0 || low > t.slots.size()) return nullptr;
    Slot &s = t.slots[low - 1];
    if (!s.object || s.generation != (v >> kIndexBits)) return nullptr;
    return &s;
}

void closeObject(const std::shared_ptr<Object> &obj) {
    {
        std::lock_guard<std::mutex> g(stateLock());
        obj->closed = true;
        failWaitersLocked(*obj);
    }
    obj->lastHandleClosed();
}

thread_local uint32_t t_last_error = 0;

}  // namespace

Handle insert(std::shared_ptr<Object> obj) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    size_t index;
    if (!t.free_slots.empty() && (t.free_slots.size() > 64 || t.slots.size() >= kMaxSlots)) {
        index = t.free_slots.front();
        t.free_slots.pop_front();
    } else if (t.slots.size() < kMaxSlots) {
        index = t.slots.size();
        t.slots.emplace_back();
    } else {
        setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    Slot &s = t.slots[index];
    s.object = std::move(obj);
    s.object->handles++;
    return encode(index, s.generation);
}

std::shared_ptr<Object> lookup(Handle h) {
    Table &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    Slot *s = find(t, h);
    return s ? s->object : nullptr;
}

Handle duplicate(Handle h) {
    std::shared_ptr<Object> obj = lookup(h);
    if (!obj || obj->kind == Kind::DevInfoSet) {
        setLastError(kErrorInvalidHandle);
        return nullptr;
    }
    return insert(std::move(obj));
}

bool remove(Handle h, bool dev_info_set) {
    Table &t = table();
    std::shared_ptr<Object> obj;
    bool last = false;
    {
        std::lock_guard<std::mutex> g(t.lock);
        Slot *s = find(t, h);
        if (!s || (s->object->kind == Kind::DevInfoSet) != dev_info_set) {
            setLastError(kErrorInvalidHandle);
            return false;
        }
        obj = std::move(s->object);
        s->object.reset();
        s->generation = (s->generation + 1) & kGenerationMask;
        if (s->generation == 0 || s->generation == kGenerationMask) s->generation = 1;
        t.free_slots.push_back(static_cast<size_t>(s - t.slots.data()));
        last = --obj->handles == 0;
    }
    // Outside the table's lock: closing may call into the driver, and the
    // object may be destroyed here.
    if (last) closeObject(obj);
    return true;
}

}  // namespace plat::posix

namespace plat {

uint32_t getLastError() { return posix::t_last_error; }
void setLastError(uint32_t code) { posix::t_last_error = code; }

bool closeHandle(Handle object) { return posix::remove(object, false); }
Handle duplicateHandle(Handle object) { return posix::duplicate(object); }

}  // namespace plat
