// The only way the board reaches host memory: a translation table from bus
// addresses to host memory, filled and emptied by the driver's memory requests.
// Used with the board lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace zyemu {

class Bus {
public:
    static constexpr uint64_t kPageSize = 4096;

    // Gives host memory [host, host + length) a bus address of its own; every
    // mapping starts on a fresh page with an unmapped gap before the next, so
    // two mappings are never contiguous on the bus. 0 when length is 0.
    uint64_t map(void *host, size_t length);
    // Removes the mapping that starts at bus; false when there is none.
    bool unmap(uint64_t bus);

    // Copy n bytes across the bus. When any byte lies outside the table, or in
    // mapped memory the application has freed (seen in AddressSanitizer builds),
    // nothing is copied, the access counts as a DMA fault and the result is false.
    bool read(uint64_t bus, void *dst, size_t n);
    bool write(uint64_t bus, const void *src, size_t n);

    bool mapped(uint64_t bus, size_t n) const;
    size_t mappings() const { return table_.size(); }
    uint64_t faults() const { return faults_; }
    // The faults on freed memory among them.
    uint64_t freedAccesses() const { return freed_accesses_; }

private:
    struct Mapping {
        uint8_t *host;
        size_t length;
    };
    // The host address for [bus, bus + n) when one mapping holds all of it.
    uint8_t *translate(uint64_t bus, size_t n) const;
    // translate() for an access, which counts the fault when there is no such memory.
    uint8_t *reach(uint64_t bus, size_t n);

    std::map<uint64_t, Mapping> table_;  // by bus address
    uint64_t next_ = 0x1'0000'0000ull;   // above 4 GiB: the high address word matters
    uint64_t faults_ = 0;
    uint64_t freed_accesses_ = 0;
};

}  // namespace zyemu
