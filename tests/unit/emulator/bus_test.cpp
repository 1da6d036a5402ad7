// The board's only way into host memory.
#include <gtest/gtest.h>

#include <vector>

#include "board/Bus.h"

namespace {

using zyemu::Bus;

// Wherever the allocator puts the two vectors in host memory, their bus ranges must not touch. A
// transfer that runs past one mapping then meets a gap and fails, instead of quietly reaching the
// next buffer.
TEST(Bus, MappingsAreNeverContiguousOnTheBus) {
    Bus bus;
    std::vector<uint8_t> a(4096), b(4096);
    uint64_t ba = bus.map(a.data(), a.size());
    uint64_t bb = bus.map(b.data(), b.size());
    ASSERT_NE(ba, 0u);
    ASSERT_NE(bb, 0u);
    EXPECT_EQ(ba % Bus::kPageSize, 0u);
    EXPECT_GT(ba >> 32, 0u);  // the high word is used
    EXPECT_NE(ba + 4096, bb);
    EXPECT_FALSE(bus.mapped(ba + 4095, 2));  // a read may not run from one mapping into the next
}

TEST(Bus, ReadsAndWritesInsideAMappingReachHostMemory) {
    Bus bus;
    std::vector<uint8_t> mem(10000, 0);
    uint64_t base = bus.map(mem.data(), mem.size());
    const uint8_t data[3] = {7, 8, 9};
    // The size is not a multiple of the page, and 9997 + 3 = 10000 ends exactly at the last mapped
    // byte, which must still be reachable.
    ASSERT_TRUE(bus.write(base + 9997, data, 3));
    EXPECT_EQ(mem[9999], 9);
    uint8_t back[3] = {};
    ASSERT_TRUE(bus.read(base + 9997, back, 3));
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(bus.faults(), 0u);
}

// The offset is signed and counts from the start of the mapping, so -1 is the byte just before it.
struct OutsideCase {
    const char *what;
    int64_t offset;
    size_t n;
};

TEST(Bus, AnyByteOutsideTheTableIsAFaultThatWritesNothing) {
    Bus bus;
    std::vector<uint8_t> guard(16384, 0x55);
    // Only the middle 8192 of 16384 bytes are mapped. The 4096 on either side stay 0x55 unless a
    // transfer gets past the check.
    uint8_t *inner = guard.data() + 4096;
    uint64_t base = bus.map(inner, 8192);
    // "Straddles the end" covers 8190 to 8193: its first two bytes are inside, yet the whole
    // transfer must be refused with none of them written.
    const OutsideCase cases[] = {
        {"one past the end", 8192, 1}, {"straddles the end", 8190, 4},       {"before the start", -1, 2},
        {"far away", 1 << 30, 4},      {"longer than the mapping", 0, 8193},
    };
    uint64_t faults = 0;
    for (const OutsideCase &c : cases) {
        std::vector<uint8_t> data(c.n, 0xAA);
        // As an unsigned value -1 wraps round, so the sum comes out as base - 1.
        EXPECT_FALSE(bus.write(base + static_cast<uint64_t>(c.offset), data.data(), c.n)) << c.what;
        EXPECT_FALSE(bus.read(base + static_cast<uint64_t>(c.offset), data.data(), c.n)) << c.what;
        faults += 2;
        EXPECT_EQ(bus.faults(), faults) << c.what;
    }
    for (uint8_t b : guard) ASSERT_EQ(b, 0x55);
}

TEST(Bus, UnmappedMemoryIsOutOfReach) {
    Bus bus;
    std::vector<uint8_t> mem(4096, 1);
    uint64_t base = bus.map(mem.data(), mem.size());
    ASSERT_TRUE(bus.unmap(base));
    // A second unmap of the same base reports failure, as nothing is mapped there any more.
    EXPECT_FALSE(bus.unmap(base));
    uint8_t zero = 0;
    EXPECT_FALSE(bus.write(base, &zero, 1));
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(bus.mappings(), 0u);
    // An empty range gets no mapping; 0 is the answer for "no bus address".
    EXPECT_EQ(bus.map(mem.data(), 0), 0u);
}

// A locked buffer: its pages apart on the bus, each reachable up to its own end only.
TEST(Bus, PagesMappedTogetherAreApartOnTheBusAndFoundByIndex) {
    Bus bus;
    std::vector<uint8_t> other(4096, 0);
    // Three full pages and one of 100 bytes: four mappings, which with the two single ones make
    // the six counted below.
    std::vector<uint8_t> mem(3 * 4096 + 100, 0);
    const uint64_t before = bus.map(other.data(), other.size());
    const uint64_t base = bus.mapPages(mem.data(), mem.size());
    const uint64_t after = bus.map(other.data(), other.size());
    ASSERT_NE(base, 0u);
    EXPECT_EQ(bus.mappings(), 6u);  // each page counts
    struct Access {
        const char *what;
        uint64_t page, offset;
        size_t n;
        bool reaches;
    };
    const Access cases[] = {
        {"first byte", 0, 0, 1, true},          {"a whole page", 1, 0, 4096, true},
        {"runs into the gap", 1, 4095, 2, false}, {"the gap itself", 0, 4096, 1, false},
        {"the short last page", 3, 0, 100, true}, {"past the last page's end", 3, 99, 2, false},
        {"the last page's gap", 3, 4096, 1, false},
    };
    uint64_t faults = 0;
    for (const Access &a : cases) {
        // On the bus a page starts every pageStride() bytes, in host memory every 4096. The stride
        // is the larger, which leaves the gap the cases probe.
        const uint64_t at = base + a.page * Bus::pageStride() + a.offset;
        // The fill value is the page number plus one: it differs from the zeros in the buffer and
        // between pages, so data landing in the wrong page would show.
        std::vector<uint8_t> data(a.n, static_cast<uint8_t>(a.page + 1));
        EXPECT_EQ(bus.write(at, data.data(), a.n), a.reaches) << a.what;
        if (!a.reaches) ++faults;
        EXPECT_EQ(bus.faults(), faults) << a.what;
        if (a.reaches) {
            EXPECT_EQ(mem[a.page * 4096 + a.offset], a.page + 1) << a.what;
        }
    }
    EXPECT_LT(before, base);
    EXPECT_GT(after, base + 3 * Bus::pageStride() + 4096);  // past the last page's gap
    // Taken away as one: no page of it is reachable afterwards, the neighbours still are.
    ASSERT_TRUE(bus.unmap(base));
    EXPECT_FALSE(bus.mapped(base + Bus::pageStride(), 1));
    EXPECT_TRUE(bus.mapped(before, 4096));
    EXPECT_TRUE(bus.mapped(after, 4096));
    // The four pages are gone with a single unmap and the two neighbours remain.
    EXPECT_EQ(bus.mappings(), 2u);
}

}  // namespace
