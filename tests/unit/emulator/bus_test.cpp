// The board's only way into host memory.
#include <gtest/gtest.h>

#include <vector>

#include "board/Bus.h"

namespace {

using zyemu::Bus;

// Maps host buffers on a fresh Bus and checks which bus addresses reach them and which are
// refused. Refused transfers return false and raise the fault count. The tests then look at the
// host buffers directly, since a false return alone would not show that memory was left untouched.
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
    // Bytes 9997 to 9999 are the last three of the 10000, so this is the highest place where a
    // 3-byte transfer still fits.
    ASSERT_TRUE(bus.write(base + 9997, data, 3));
    EXPECT_EQ(mem[9999], 9);
    uint8_t back[3] = {};
    ASSERT_TRUE(bus.read(base + 9997, back, 3));
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(bus.faults(), 0u);
}

struct OutsideCase {
    const char *what;
    int64_t offset;
    size_t n;
};

TEST(Bus, AnyByteOutsideTheTableIsAFaultThatWritesNothing) {
    Bus bus;
    std::vector<uint8_t> guard(16384, 0x55);
    // The mapping lies in the middle of the buffer with 4096 bytes on either side, so a stray 0xAA
    // would land in the 0x55 around it.
    uint8_t *inner = guard.data() + 4096;
    uint64_t base = bus.map(inner, 8192);
    const OutsideCase cases[] = {
        {"one past the end", 8192, 1}, {"straddles the end", 8190, 4},       {"before the start", -1, 2},
        {"far away", 1 << 30, 4},      {"longer than the mapping", 0, 8193},
    };
    uint64_t faults = 0;
    for (const OutsideCase &c : cases) {
        std::vector<uint8_t> data(c.n, 0xAA);
        // An offset of -1 becomes 2^64 - 1 in the cast and the sum wraps round to base - 1.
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
    EXPECT_FALSE(bus.unmap(base));
    uint8_t zero = 0;
    EXPECT_FALSE(bus.write(base, &zero, 1));
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(bus.mappings(), 0u);
    EXPECT_EQ(bus.map(mem.data(), 0), 0u);
}

}  // namespace
