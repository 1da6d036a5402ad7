// The only way the board reaches host memory: a translation table from bus
// addresses to host memory, filled and emptied by the driver's memory requests.
// Used with the board lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#define ZYEMU_SEES_FREED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYEMU_SEES_FREED_MEMORY 1
#endif
#endif
#ifndef ZYEMU_SEES_FREED_MEMORY
#define ZYEMU_SEES_FREED_MEMORY 0
#endif

namespace zyemu {

class Bus {
public:
    static constexpr uint64_t kPageSize = 4096;

    // Gives host memory [host, host + length) a bus address of its own; every
    // mapping starts on a fresh page with an unmapped gap before the next, so
    // two mappings are never contiguous on the bus. 0 when length is 0.
    uint64_t map(void *host, size_t length);
    // The same for each page of [host, host + length) on its own: page i is at
    // the result + i * pageStride(), with an unmapped page after it, so
    // consecutive pages are never consecutive on the bus. One table entry
    // holds them all (its pages are found by index) and goes with unmap(result).
    uint64_t mapPages(void *host, size_t length);
    static constexpr uint64_t pageStride() { return 2 * kPageSize; }
    // Removes the mapping that starts at bus; false when there is none.
    bool unmap(uint64_t bus);

    // Copy n bytes across the bus. When any byte lies outside the table, or in
    // mapped memory the application has freed (seen in AddressSanitizer builds),
    // nothing is copied, the access counts as a DMA fault and the result is false.
    bool read(uint64_t bus, void *dst, size_t n);
    bool write(uint64_t bus, const void *src, size_t n);
    // The host memory an access of n bytes at bus would reach, checked and
    // counted as read() and write() do; nullptr (a fault) when there is none.
    // room, when given: the bytes from bus to the end of the memory it lies in
    // (its mapping, or its page), all of them reachable as long as the table stays.
    uint8_t *reach(uint64_t bus, size_t n, size_t *room = nullptr) {
        uint8_t *host = translate(bus, n, room);
        return host != nullptr && !ZYEMU_SEES_FREED_MEMORY ? host : checked(host, n);
    }

    bool mapped(uint64_t bus, size_t n) const;
    // Pages of mapPages() count one each.
    size_t mappings() const { return entries_; }
    uint64_t faults() const { return faults_; }
    // The faults on freed memory among them.
    uint64_t freedAccesses() const { return freed_accesses_; }

private:
    struct Mapping {
        uint64_t bus;
        uint8_t *host;
        size_t length;
        uint64_t pages;  // mapPages(): that many pages, pageStride() apart; 0: one contiguous piece
        uint64_t span() const { return pages == 0 ? length : pages * pageStride(); }
    };
    // The host address for [bus, bus + n) when one mapping (or one of its pages) holds all of it.
    uint8_t *translate(uint64_t bus, size_t n, size_t *room = nullptr) const {
        for (const Mapping *r : recent_)
            if (r != nullptr && bus - r->bus < r->span()) return within(*r, bus, n, room);
        return search(bus, n, room);
    }
    uint8_t *search(uint64_t bus, size_t n, size_t *room) const;
    static uint8_t *within(const Mapping &m, uint64_t bus, size_t n, size_t *room) {
        uint64_t offset = bus - m.bus;
        uint64_t start = 0, length = m.length;
        if (m.pages != 0) {
            const uint64_t page = offset / pageStride();
            offset %= pageStride();
            start = page * kPageSize;
            length = page + 1 == m.pages ? m.length - start : kPageSize;
        }
        if (offset >= length || n > length - offset) return nullptr;
        if (room != nullptr) *room = static_cast<size_t>(length - offset);
        return m.host + start + offset;
    }
    void enter(const Mapping &m, uint64_t entries);
    // reach() for memory that may be freed, or none: counts the fault.
    uint8_t *checked(uint8_t *host, size_t n);

    std::map<uint64_t, Mapping> table_;  // by bus address
    // The mappings found last: a frame's accesses alternate between its
    // descriptors and its buffer, so they are found without a search.
    mutable const Mapping *recent_[2] = {nullptr, nullptr};
    uint64_t next_ = 0x1'0000'0000ull;   // above 4 GiB: the high address word matters
    size_t entries_ = 0;
    uint64_t faults_ = 0;
    uint64_t freed_accesses_ = 0;
};

}  // namespace zyemu
