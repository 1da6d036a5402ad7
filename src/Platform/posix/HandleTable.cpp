// The process's handle table. A handle value carries a slot index and the
// slot's generation, so a closed handle stays invalid after its slot is reused;
// freed slots are reused in the order they were freed, as late as possible.
// Slots live in chunks that never move, each with its own lock, so a lookup
// takes no lock that other handles share; only creating and closing do.
#include <deque>

#include "Objects.h"

namespace plat::posix {
namespace {

constexpr unsigned kIndexBits = sizeof(uintptr_t) == 8 ? 32 : 20;
constexpr uintptr_t kIndexMask = (uintptr_t(1) << kIndexBits) - 1;
constexpr uintptr_t kGenerationMask = sizeof(uintptr_t) == 8 ? 0xFFFFFFFFu : 0xFFFu;
constexpr size_t kChunkSlots = 1024;
constexpr size_t kChunks = 1024;
constexpr size_t kMaxSlots = kChunkSlots * kChunks;

struct Slot {
    ShortLock lock;
    std::atomic<uintptr_t> generation{1};  // changed under lock; read without it by a cached lookup
    std::shared_ptr<Object> object;
};

struct Table {
    std::atomic<Slot *> chunks[kChunks] = {};
    std::mutex alloc;  // slots handed out and freed
    size_t used = 0;
    std::deque<size_t> free_slots;
};

Table &table() {
    static Table *t = new Table;  // never destroyed: detached threads may outlive main
    return *t;
}

Handle encode(size_t index, uintptr_t generation) {
    return reinterpret_cast<Handle>((generation << kIndexBits) | (uintptr_t(index) + 1));
}

Slot *slotAt(Table &t, size_t index) {
    Slot *chunk = t.chunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kChunkSlots] : nullptr;
}

// The slot a handle's index names (not yet checked against its generation).
Slot *slotOf(Table &t, Handle h, uintptr_t *generation) {
    const auto v = reinterpret_cast<uintptr_t>(h);
    const uintptr_t low = v & kIndexMask;
    if (low == 0 || low > kMaxSlots) return nullptr;
    *generation = v >> kIndexBits;
    return slotAt(t, low - 1);
}

void closeObject(const std::shared_ptr<Object> &obj) {
    {
        std::lock_guard<ShortLock> g(obj->lock);
        obj->closed = true;
        failWaitersLocked(*obj);
    }
    obj->lastHandleClosed();
}

thread_local uint32_t t_last_error = 0;

}  // namespace

Handle insert(std::shared_ptr<Object> obj) {
    Table &t = table();
    size_t index;
    {
        std::lock_guard<std::mutex> g(t.alloc);
        if (!t.free_slots.empty() && (t.free_slots.size() > 64 || t.used >= kMaxSlots)) {
            index = t.free_slots.front();
            t.free_slots.pop_front();
        } else if (t.used < kMaxSlots) {
            index = t.used++;
            auto &chunk = t.chunks[index / kChunkSlots];
            if (chunk.load(std::memory_order_relaxed) == nullptr)
                chunk.store(new Slot[kChunkSlots], std::memory_order_release);
        } else {
            setLastError(kErrorNotEnoughMemory);
            return nullptr;
        }
    }
    Slot &s = *slotAt(t, index);
    std::lock_guard<ShortLock> g(s.lock);
    s.object = std::move(obj);
    s.object->handles++;
    return encode(index, s.generation.load(std::memory_order_relaxed));
}

std::shared_ptr<Object> lookup(Handle h) {
    Table &t = table();
    uintptr_t generation = 0;
    Slot *s = slotOf(t, h, &generation);
    if (!s) return nullptr;
    std::lock_guard<ShortLock> g(s->lock);
    if (!s->object || s->generation.load(std::memory_order_relaxed) != generation) return nullptr;
    return s->object;
}

void forEachObjectForTesting(void (*fn)(void *ctx, Object &object), void *ctx) {
    Table &t = table();
    for (size_t c = 0; c < kChunks; ++c) {
        Slot *chunk = t.chunks[c].load(std::memory_order_acquire);
        if (chunk == nullptr) continue;
        for (size_t i = 0; i < kChunkSlots; ++i) {
            std::shared_ptr<Object> o;
            {
                std::lock_guard<ShortLock> g(chunk[i].lock);
                o = chunk[i].object;
            }
            if (o) fn(ctx, *o);
        }
    }
}

namespace {

// Direct-mapped by slot index; an entry in use by a call is never replaced.
struct UseCache {
    struct Entry {
        Handle handle = nullptr;
        uintptr_t generation = 0;
        std::shared_ptr<Object> object;
        uint32_t pins = 0;
    };
    static constexpr size_t kEntries = 16;
    Entry entries[kEntries];
};

UseCache &useCache() {
    thread_local UseCache c;
    return c;
}

}  // namespace

ObjectRef use(Handle h) {
    Table &t = table();
    uintptr_t generation = 0;
    Slot *s = slotOf(t, h, &generation);
    if (!s) return ObjectRef();
    UseCache::Entry &e = useCache().entries[reinterpret_cast<uintptr_t>(h) % UseCache::kEntries];
    if (e.handle == h && e.object) {
        // Acquire: a close that changed the generation before this call is seen.
        if (s->generation.load(std::memory_order_acquire) == e.generation) return ObjectRef(&e.object, &e.pins);
        if (e.pins == 0) e = UseCache::Entry{};
    }
    std::shared_ptr<Object> obj = lookup(h);
    if (!obj) return ObjectRef();
    if ((obj->kind != Kind::Event && obj->kind != Kind::Mutex) || e.pins != 0) return ObjectRef(std::move(obj));
    e.handle = h;
    e.generation = generation;
    e.object = std::move(obj);
    return ObjectRef(&e.object, &e.pins);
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
    uintptr_t generation = 0;
    Slot *s = slotOf(t, h, &generation);
    std::shared_ptr<Object> obj;
    if (s) {
        std::lock_guard<ShortLock> g(s->lock);
        uintptr_t current = s->generation.load(std::memory_order_relaxed);
        if (s->object && current == generation && (s->object->kind == Kind::DevInfoSet) == dev_info_set) {
            obj = std::move(s->object);
            s->object.reset();
            current = (current + 1) & kGenerationMask;
            if (current == 0 || current == kGenerationMask) current = 1;
            s->generation.store(current, std::memory_order_release);
        }
    }
    if (!obj) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    {
        std::lock_guard<std::mutex> g(t.alloc);
        t.free_slots.push_back(static_cast<size_t>(reinterpret_cast<uintptr_t>(h) & kIndexMask) - 1);
    }
    // Outside the slot's lock: closing may call into the driver, and the
    // object may be destroyed here.
    if (--obj->handles == 0) closeObject(obj);
    return true;
}

}  // namespace plat::posix

namespace plat {

uint32_t getLastError() { return posix::t_last_error; }
void setLastError(uint32_t code) { posix::t_last_error = code; }

bool closeHandle(Handle object) { return posix::remove(object, false); }
Handle duplicateHandle(Handle object) { return posix::duplicate(object); }

}  // namespace plat
