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

// No work is due.
constexpr uint64_t kNeverUs = ~uint64_t{0};

// Creation (and reset) order of the blocks, lowest first: a block's
// constructor claims its registers; connect() finds the blocks it needs.
namespace order {
constexpr int kSerialPort = 10;
constexpr int kLensPort = 11;  // attaches to the serial port
constexpr int kClockSynth = 15;
constexpr int kDmaEngine = 20;
constexpr int kFlashEngine = 21;
constexpr int kAcquisition = 22;
constexpr int kBoardInfo = 23;
constexpr int kTwoWire = 24;
constexpr int kIoUnit = 40;
constexpr int kSensorEngine = 41;
constexpr int kSensorControl = 42;
constexpr int kSensorReadout = 43;
}  // namespace order

class Block {
public:
    virtual ~Block() = default;
    virtual const char *name() const = 0;
    // Called once when every block of the board exists: find the others here.
    virtual void connect() {}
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
    // The board time of the block's next piece of timed work (kNeverUs: none);
    // asked only of blocks whose timed() is true.
    virtual bool timed() const { return false; }
    virtual uint64_t dueUs() const { return kNeverUs; }
};

// Static registration: `static BlockRegistrar reg(order::kName, [](Board &b) { ... });`
// Lower order is created (and reset) first.
struct BlockRegistrar {
    using Factory = std::function<std::unique_ptr<Block>(Board &)>;
    BlockRegistrar(int order, Factory factory);
};

}  // namespace zyemu
