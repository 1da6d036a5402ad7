// A functional block of the emulated board: it claims FPGA registers in the
// board's register table and gives them behaviour. Blocks are created per
// board through BlockRegistrar, so a new block is one new file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zyemu {

class Board;

enum class Access { ReadOnly, ReadWrite, WriteOnly, WriteToClear };

class Block {
public:
    virtual ~Block() = default;
    virtual const char *name() const = 0;
    // Power-on state (also after zyemu_reset of the faults).
    virtual void reset() {}
    // Register accesses routed here by the table; called with the board locked.
    virtual uint32_t read(uint32_t reg) { return 0; }
    virtual void write(uint32_t reg, uint32_t value) {}
    // Back door (no side effects): true when the block answered itself;
    // otherwise the board uses the register's stored word.
    virtual bool peek(uint32_t reg, uint32_t *value) { return false; }
    virtual bool poke(uint32_t reg, uint32_t value) { return false; }
    // Board time moved on to now_us; called with the board locked.
    virtual void advance(uint64_t now_us) {}
};

// Static registration: `static BlockRegistrar reg(order, [](Board &b) { ... });`
// Lower order is created (and reset) first.
struct BlockRegistrar {
    using Factory = std::function<std::unique_ptr<Block>(Board &)>;
    BlockRegistrar(int order, Factory factory);
};

}  // namespace zyemu
