#include "board/Bus.h"

#include <cstring>

#if ZYEMU_SEES_FREED_MEMORY
#include <sanitizer/asan_interface.h>
#endif

namespace zyemu {

namespace {

// Memory the application freed while the driver still had it locked. Only an
// AddressSanitizer build can tell; elsewhere such an access is the application's
// undefined behaviour, as on real hardware.
bool released(const uint8_t *host, size_t n) {
#if ZYEMU_SEES_FREED_MEMORY
    return __asan_region_is_poisoned(const_cast<uint8_t *>(host), n) != nullptr;
#else
    (void)host;
    (void)n;
    return false;
#endif
}

}  // namespace

uint64_t Bus::map(void *host, size_t length) {
    if (length == 0 || host == nullptr) return 0;
    const uint64_t pages = (length + kPageSize - 1) / kPageSize;
    enter(Mapping{next_, static_cast<uint8_t *>(host), length, 0}, 1);
    const uint64_t bus = next_;
    next_ += (pages + 1) * kPageSize;  // one unmapped page between mappings
    return bus;
}

uint64_t Bus::mapPages(void *host, size_t length) {
    if (length == 0 || host == nullptr) return 0;
    const uint64_t pages = (length + kPageSize - 1) / kPageSize;
    enter(Mapping{next_, static_cast<uint8_t *>(host), length, pages}, pages);
    const uint64_t bus = next_;
    next_ += pages * pageStride();  // the last page's gap separates it from the next mapping
    return bus;
}

void Bus::enter(const Mapping &m, uint64_t entries) {
    table_[m.bus] = m;
    entries_ += entries;
}

bool Bus::unmap(uint64_t bus) {
    auto it = table_.find(bus);
    if (it == table_.end()) return false;
    for (const Mapping *&r : recent_)
        if (r == &it->second) r = nullptr;
    entries_ -= it->second.pages == 0 ? 1 : it->second.pages;
    table_.erase(it);
    return true;
}

uint8_t *Bus::search(uint64_t bus, size_t n, size_t *room) const {
    auto it = table_.upper_bound(bus);
    if (it == table_.begin()) return nullptr;
    --it;
    const Mapping &m = it->second;
    if (bus - m.bus >= m.span()) return nullptr;
    recent_[1] = recent_[0];
    recent_[0] = &m;
    return within(m, bus, n, room);
}

bool Bus::mapped(uint64_t bus, size_t n) const { return translate(bus, n) != nullptr; }

uint8_t *Bus::checked(uint8_t *host, size_t n) {
    if (host != nullptr && released(host, n)) {
        ++freed_accesses_;
        host = nullptr;
    }
    if (host == nullptr) ++faults_;
    return host;
}

bool Bus::read(uint64_t bus, void *dst, size_t n) {
    if (n == 0) return true;
    uint8_t *host = reach(bus, n);
    if (!host) return false;
    std::memcpy(dst, host, n);
    return true;
}

bool Bus::write(uint64_t bus, const void *src, size_t n) {
    if (n == 0) return true;
    uint8_t *host = reach(bus, n);
    if (!host) return false;
    std::memcpy(host, src, n);
    return true;
}

}  // namespace zyemu
