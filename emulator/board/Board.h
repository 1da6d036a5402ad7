// One emulated camera board: the register table, the blocks behind it, the
// flash, the bus accessor and board time. All members are used with lock() held.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "board/Block.h"

namespace zyemu {

class Flash;
class Bus;
struct CameraConfig;

constexpr uint32_t kRegisterCount = 64;  // register space: 64 words of region 0

struct RegisterDef {
    uint32_t number;
    const char *name;
    Access access;
    uint32_t reset_value;
    Block *handler;  // nullptr: plain storage
};

class Board {
public:
    std::mutex &lock();
    const CameraConfig &config() const;

    // Bus side (the driver): with side effects, traced.
    uint32_t read(uint32_t reg);
    void write(uint32_t reg, uint32_t value);
    // Back door: no side effects, not traced.
    uint32_t peek(uint32_t reg) const;
    void poke(uint32_t reg, uint32_t value);

    // Blocks claim their registers from their constructor.
    void claim(const RegisterDef &def);
    template <class T> T *find() const {
        for (auto &b : blocks_)
            if (auto *p = dynamic_cast<T *>(b.get())) return p;
        return nullptr;
    }

    Flash &flash();
    Bus &bus();
    uint64_t nowUs() const;
    // Tells the driver that completions are pending (or no longer are).
    void notify();
    void countProtocolError();
    void countDmaFault();

private:
    std::vector<std::unique_ptr<Block>> blocks_;
};

}  // namespace zyemu
