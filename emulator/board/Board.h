// One emulated camera board: the register table, the blocks behind it, the
// flash, the bus accessor and board time. All members are used with lock() held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "board/CameraConfig.h"
#include "Platform/ShortLock.h"
#include "board/Block.h"
#include "board/Bus.h"
#include "board/Flash.h"

namespace zyemu {

// Register accesses hold it for short spells; the board thread holds it for a whole frame's fill
// and DMA write, and a taker that waits that long parks.
using BoardLock = plat::ShortLock;

constexpr uint32_t kRegisterCount = 64;  // register space: 64 words of region 0
constexpr size_t kTraceDepth = 65536;    // register accesses kept per board
constexpr size_t kRefusalDepth = 256;

struct RegisterDef {
    uint32_t number;
    const char *name;
    Access access;
    uint32_t reset_value;
    Block *handler;  // nullptr: plain storage
};

struct TraceEntry {
    uint32_t reg;
    uint32_t value;
    bool is_write;
    const char *refused;  // the refusing block's words; nullptr when accepted
};

struct BoardCounters {
    uint32_t refused_requests = 0;
    uint32_t unknown_registers = 0;
    uint32_t dma_faults = 0;
    uint32_t protocol_errors = 0;
    uint32_t ignored_writes = 0;
};

class Board {
public:
    using TimeSource = std::function<uint64_t()>;
    // Told whether completions are pending (called with the lock held).
    using Notifier = std::function<void(bool pending)>;

    // Builds the register table and the registered blocks, then powers on.
    Board(const CameraConfig &cfg, Flash flash, TimeSource time);
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    BoardLock &lock();
    const CameraConfig &config() const;

    // Bus side (the driver): with side effects, traced.
    uint32_t read(uint32_t reg);
    void write(uint32_t reg, uint32_t value);
    // Back door: no side effects, not traced.
    uint32_t peek(uint32_t reg) const;
    void poke(uint32_t reg, uint32_t value);

    // Blocks claim their registers from their constructor.
    void claim(const RegisterDef &def);
    // For connect() and the control panel; blocks keep what they found. A block
    // found is remembered (blocks are never removed), so a panel call costs no cast.
    template <class T>
    T *find() const {
        const std::type_info *type = &typeid(T);
        for (const Found &f : found_)
            if (f.type == type) return static_cast<T *>(f.block);
        for (auto &b : blocks_)
            if (auto *p = dynamic_cast<T *>(b.get())) {
                found_.push_back(Found{type, p});
                return p;
            }
        return nullptr;
    }

    // The word a register holds (plain storage, and what blocks keep there).
    uint32_t stored(uint32_t reg) const;

    Flash &flash();
    Bus &bus();
    uint64_t nowUs() const;
    // Lets every block catch up with board time.
    void advanceTo(uint64_t now_us);
    // In real time the board's own thread does the timed work (frames): a
    // register access only keeps the books, and kicks the thread when work is due.
    void setRealTime(std::function<bool()> real_time);
    bool deferring() const { return deferring_; }
    bool realTime() const { return real_time_ && real_time_(); }
    // The board time of the next timed work of any block.
    uint64_t dueUs() const;
    // The board thread's sleep: until woken or wait_us passed (0: just lets others in).
    void sleepFor(std::unique_lock<BoardLock> &lk, uint64_t wait_us, uint64_t until_us);
    void wake();

    // Tells the driver that completions are pending (or no longer are).
    void notify(bool pending = true);
    bool completionsPending() const { return pending_; }
    void setNotifier(Notifier fn);

    // The access under way (or the last one) is refused: counted as a protocol
    // error, marked in the trace with the words, told on the debug channel.
    void refuse(const char *words);
    void countProtocolError();  // refuse() with no words of the block's own
    void countRefusedRequest();
    BoardCounters counters() const;

    // Oldest first; entries taken are removed.
    size_t takeTrace(TraceEntry *out, size_t max);
    size_t takeRefusals(TraceEntry *out, size_t max);

private:
    void powerOn();
    void trace(uint32_t reg, uint32_t value, bool is_write);
    void catchUp();
    // Ends the board thread's sleep; called with the board lock held.
    void kick();
    void tell(uint32_t reg, uint32_t value, const char *words, bool is_write);

    CameraConfig config_;
    TimeSource time_;
    BoardLock lock_;
    Flash flash_;
    Bus bus_;
    RegisterDef table_[kRegisterCount];
    bool known_[kRegisterCount] = {};
    uint32_t regs_[kRegisterCount] = {};
    std::vector<std::unique_ptr<Block>> blocks_;
    struct Found {
        const std::type_info *type;
        void *block;
    };
    mutable std::vector<Found> found_;
    std::vector<Block *> timed_;  // the blocks with timed work
    std::deque<TraceEntry> trace_;
    std::deque<TraceEntry> refusals_;
    BoardCounters counters_;
    Notifier notifier_;
    bool pending_ = false;
    uint64_t last_advance_us_ = 0;

    std::function<bool()> real_time_;
    bool deferring_ = false;
    std::condition_variable_any work_;
    uint64_t sleeping_until_us_ = kNeverUs;  // the board thread's wake-up time while it sleeps
    bool kicked_ = false;                    // woken from this sleep already
    const char *refusal_ = nullptr;          // of the access under way
    bool accessing_ = false;
    bool access_is_write_ = false;
    uint32_t access_reg_ = 0;
    uint32_t access_value_ = 0;
};

}  // namespace zyemu
