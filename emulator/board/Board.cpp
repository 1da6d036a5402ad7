#include "board/Board.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Platform/Platform.h"

namespace zyemu {
namespace {

struct Registration {
    int order;
    BlockRegistrar::Factory factory;
};

// The list is a function-local static because registrars in other source files run during static
// initialization, in no fixed order between files; the first one to call this creates it.
std::vector<Registration> &registrations() {
    static std::vector<Registration> list;
    return list;
}

// The FPGA register map before any block gives a register behaviour.
const RegisterDef kMap[] = {
    {4, "DMA_DESC_LO", Access::WriteOnly, 0, nullptr},
    {5, "DMA_DESC_HI", Access::WriteOnly, 0, nullptr},
    {6, "DMA_LENGTH", Access::WriteOnly, 0, nullptr},
    {7, "ACQ_CONTROL", Access::ReadWrite, 0, nullptr},
    {8, "DMA_QUEUE", Access::WriteOnly, 0, nullptr},
    {9, "DEVICE_USER_ID", Access::ReadOnly, 0, nullptr},
    {10, "DEVICE_SERIAL_NUMBER", Access::ReadOnly, 0, nullptr},
    {11, "FIRMWARE_VERSION", Access::ReadOnly, 0x00000102, nullptr},
    {14, "TWO_WIRE", Access::ReadWrite, 0, nullptr},
    {15, "SERIAL_PORT", Access::ReadWrite, 0, nullptr},
    {16, "SENSOR_SPI", Access::ReadWrite, 0, nullptr},
    {17, "SENSOR_CONTROL", Access::ReadWrite, 0, nullptr},
    {18, "SERDES_LOCK", Access::ReadOnly, 0, nullptr},
    {19, "SERDES_STATUS", Access::ReadOnly, 0, nullptr},
    {20, "DEVICE_ID_LO", Access::ReadWrite, 0, nullptr},
    {21, "DEVICE_ID_HI", Access::ReadOnly, 0, nullptr},
    {23, "IO_SELECT", Access::ReadWrite, 0, nullptr},
    {24, "LINE_CONFIG", Access::ReadWrite, 0, nullptr},
    {25, "EXPOSURE_MODE", Access::ReadWrite, 0, nullptr},
    {26, "FRAME_COUNT", Access::ReadWrite, 0, nullptr},
    {27, "STATUS", Access::ReadOnly, 0, nullptr},
    {28, "TRIGGER_CONFIG", Access::ReadWrite, 0, nullptr},
    {29, "READOUT_WINDOW", Access::WriteOnly, 0, nullptr},
    {30, "ACQ_ARM", Access::WriteOnly, 0, nullptr},
    {31, "FLASH_SPI_CMD", Access::ReadWrite, 0, nullptr},
    {32, "FLASH_SPI_DATA", Access::ReadWrite, 0, nullptr},
    {33, "BOARD_TEMPERATURE", Access::ReadOnly, 0, nullptr},
    {34, "TIMESTAMP_LO", Access::ReadOnly, 0, nullptr},
    {35, "TIMESTAMP_HI", Access::ReadOnly, 0, nullptr},
    {36, "DMA_COMPLETION", Access::ReadWrite, 0, nullptr},
    {37, "DMA_STATUS", Access::ReadWrite, 0, nullptr},
    {38, "CLOCK_DRP_DATA", Access::WriteOnly, 0, nullptr},
    {39, "CLOCK_DRP_CONTROL", Access::ReadWrite, 0, nullptr},
    {40, "USER_OUTPUT", Access::ReadWrite, 0, nullptr},
    {41, "BURST_COUNT", Access::WriteOnly, 0, nullptr},
    {42, "FRAMES_LOST", Access::ReadOnly, 0, nullptr},
    {43, "FRAMES_UNDERRUN", Access::ReadOnly, 0, nullptr},
    {44, "USER_METADATA_SELECTOR", Access::WriteOnly, 0, nullptr},
    {45, "USER_METADATA_VALUE", Access::WriteOnly, 0, nullptr},
};

}  // namespace

BlockRegistrar::BlockRegistrar(int order, Factory factory) {
    auto &list = registrations();
    Registration r{order, std::move(factory)};
    // upper_bound places a new entry after those of equal order, so ties keep their registration
    // order: adding 20 to 10, 20, 40 gives 10, 20, new 20, 40.
    auto pos =
        std::upper_bound(list.begin(), list.end(), order, [](int o, const Registration &x) { return o < x.order; });
    list.insert(pos, std::move(r));
}

// The steps build on each other: every slot gets a plain default, kMap names the known registers,
// and the block constructors may then replace those entries. connect() needs all blocks to exist,
// and powerOn() comes last because it copies the reset values from the finished table.
Board::Board(const CameraConfig &cfg, Flash flash, TimeSource time)
    : config_(cfg), time_(std::move(time)), flash_(std::move(flash)) {
    for (uint32_t i = 0; i < kRegisterCount; ++i) table_[i] = RegisterDef{i, "", Access::ReadWrite, 0, nullptr};
    for (const RegisterDef &def : kMap) claim(def);
    for (const Registration &r : registrations()) {
        auto block = r.factory(*this);
        // A factory may return null, which leaves that block out of this board.
        if (block) blocks_.push_back(std::move(block));
    }
    for (auto &b : blocks_) {
        b->connect();
        // timed() is asked only here, after connect(), so a block's later change of answer has no
        // effect.
        if (b->timed()) timed_.push_back(b.get());
    }
    powerOn();
}

Board::~Board() = default;

// Stored words are set before the blocks' reset(), so a block can overwrite them with its own
// power-on values. Counters, trace and refusals are not cleared here.
void Board::powerOn() {
    for (uint32_t i = 0; i < kRegisterCount; ++i) regs_[i] = table_[i].reset_value;
    // Identity words are latched from flash when the FPGA starts; the register
    // shows the identifier's most significant byte at its lowest address.
    regs_[9] = __builtin_bswap32(flash_.readWord(kFlashUserIdAddr));
    regs_[10] = __builtin_bswap32(flash_.readWord(kFlashSerialNumberAddr));
    last_advance_us_ = nowUs();
    for (auto &b : blocks_) b->reset();
}

BoardLock &Board::lock() { return lock_; }
const CameraConfig &Board::config() const { return config_; }

// The last claim wins and replaces the whole entry, reset value included. A claim changes the
// table only; the stored word takes the reset value in powerOn().
void Board::claim(const RegisterDef &def) {
    if (def.number >= kRegisterCount) return;
    table_[def.number] = def;
    known_[def.number] = true;
}

uint32_t Board::stored(uint32_t reg) const { return reg < kRegisterCount ? regs_[reg] : 0; }

// Step mode: every access lets the blocks catch up, as before. Real time: the
// same books are kept, but the timed work is left to the board thread.
void Board::catchUp() {
    const bool real = realTime();
    deferring_ = real;
    advanceTo(nowUs());
    deferring_ = false;
    if (real && dueUs() < sleeping_until_us_) kick();
}

uint32_t Board::read(uint32_t reg) {
    // An access beyond the table returns before catchUp(), so it neither moves board time nor
    // enters the trace.
    if (reg >= kRegisterCount) {
        ++counters_.unknown_registers;
        tell(reg, 0, "no such register", false);
        return 0;
    }
    catchUp();
    // From here until the flag drops, refuse() only stores its words, and the code below reports
    // them once the value is known.
    accessing_ = true;
    access_is_write_ = false;
    access_reg_ = reg;
    access_value_ = 0;
    uint32_t value;
    const RegisterDef &def = table_[reg];
    // The table's access kind holds whether or not a block handles the register.
    if (!known_[reg]) {
        ++counters_.unknown_registers;
        refusal_ = "register outside the map";
        value = regs_[reg];
    } else if (def.access == Access::WriteOnly) {
        value = 0;
    } else if (def.handler) {
        value = def.handler->read(reg);
    } else {
        value = regs_[reg];
    }
    accessing_ = false;
    // Traced after the handler has run, because the entry needs the value read and picks up
    // refusal_, which must still be set here.
    trace(reg, value, false);
    if (refusal_ != nullptr) tell(reg, value, refusal_, false);
    refusal_ = nullptr;
    return value;
}

void Board::write(uint32_t reg, uint32_t value) {
    if (reg >= kRegisterCount) {
        ++counters_.unknown_registers;
        tell(reg, value, "no such register", true);
        return;
    }
    catchUp();
    trace(reg, value, true);
    accessing_ = true;
    access_is_write_ = true;
    access_reg_ = reg;
    access_value_ = value;
    const RegisterDef &def = table_[reg];
    if (!known_[reg]) {
        ++counters_.unknown_registers;
        refusal_ = "register outside the map";
        regs_[reg] = value;
    } else if (def.access == Access::ReadOnly) {
        ++counters_.ignored_writes;
        refusal_ = "read-only register";
    } else if (def.handler) {
        def.handler->write(reg, value);
    } else if (def.access == Access::WriteToClear) {
        regs_[reg] &= ~value;
    } else {
        regs_[reg] = value;
    }
    accessing_ = false;
    if (refusal_ != nullptr) {
        trace_.back().refused = refusal_;
        tell(reg, value, refusal_, true);
    }
    refusal_ = nullptr;
    // A write may have made timed work due sooner (a start, a queued buffer).
    if (realTime() && dueUs() < sleeping_until_us_) kick();
}

// The pointer is kept in the trace and refusal queues without copying the text, so words must
// outlive them, as string literals do. If a handler refuses twice in one access, both count but
// only the last words are reported. Outside an access, the report names the latest one and its
// trace entry stays unmarked.
void Board::refuse(const char *words) {
    ++counters_.protocol_errors;
    if (accessing_) {
        refusal_ = words;  // marked and told when the access ends
        return;
    }
    tell(access_reg_, access_value_, words, access_is_write_);
}

void Board::tell(uint32_t reg, uint32_t value, const char *words, bool is_write) {
    char line[192];
    const char *name = reg < kRegisterCount && known_[reg] ? table_[reg].name : "?";
    std::snprintf(line, sizeof line, "zyemu %08X: %s of 0x%08X at register %u (%s) refused: %s\n",
                  config_.serial_number, is_write ? "write" : "read", value, reg, name, words);
    plat::outputDebugString(line);
    // At 256 entries the oldest refusal makes room for the new one.
    if (refusals_.size() == kRefusalDepth) refusals_.pop_front();
    refusals_.push_back(TraceEntry{reg, value, is_write, words});
}

size_t Board::takeRefusals(TraceEntry *out, size_t max) {
    size_t n = std::min(max, refusals_.size());
    std::copy_n(refusals_.begin(), n, out);
    refusals_.erase(refusals_.begin(), refusals_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

uint32_t Board::peek(uint32_t reg) const {
    if (reg >= kRegisterCount) return 0;
    uint32_t value;
    // The handler answers first; the stored word is the fallback. Access kinds are not checked, so
    // a write-only register can show its word here while read() gives 0.
    if (known_[reg] && table_[reg].handler && table_[reg].handler->peek(reg, &value)) return value;
    return regs_[reg];
}

void Board::poke(uint32_t reg, uint32_t value) {
    if (reg >= kRegisterCount) return;
    if (known_[reg] && table_[reg].handler && table_[reg].handler->poke(reg, value)) return;
    regs_[reg] = value;
}

Flash &Board::flash() { return flash_; }
Bus &Board::bus() { return bus_; }
uint64_t Board::nowUs() const { return time_ ? time_() : 0; }

void Board::advanceTo(uint64_t now_us) {
    // A clock that steps back is ignored, but an equal time still reaches the blocks, so advance()
    // must cope with being called twice for the same moment.
    if (now_us < last_advance_us_) return;
    last_advance_us_ = now_us;
    for (auto &b : blocks_) b->advance(now_us);
}

void Board::setRealTime(std::function<bool()> real_time) { real_time_ = std::move(real_time); }

uint64_t Board::dueUs() const {
    uint64_t due = kNeverUs;
    for (Block *b : timed_) due = std::min(due, b->dueUs());
    return due;
}

void Board::sleepFor(std::unique_lock<BoardLock> &lk, uint64_t wait_us, uint64_t until_us) {
    if (wait_us == 0) {
        lk.unlock();
        std::this_thread::yield();
        lk.lock();
        return;
    }
    sleeping_until_us_ = until_us;
    kicked_ = false;
    work_.wait_for(lk, std::chrono::microseconds(wait_us));
    sleeping_until_us_ = kNeverUs;
}

// One notice per sleep: the accesses that follow before the thread runs again
// (the rest of a buffer's queue words, the worker's reads) need none.
void Board::kick() {
    if (kicked_) return;
    kicked_ = true;
    work_.notify_one();
}

// No flag is kept, so this reaches only a thread that is already waiting.
void Board::wake() { work_.notify_all(); }

void Board::notify(bool pending) {
    // Stored before the callback, so completionsPending() already agrees with what the callback is
    // told.
    pending_ = pending;
    if (notifier_) notifier_(pending);
}

void Board::setNotifier(Notifier fn) { notifier_ = std::move(fn); }

void Board::countProtocolError() { refuse("protocol error"); }
void Board::countRefusedRequest() { ++counters_.refused_requests; }

BoardCounters Board::counters() const {
    BoardCounters c = counters_;
    // The bus faults are added to the copy; adding them to counters_ would count them again on
    // each call.
    c.dma_faults += static_cast<uint32_t>(bus_.faults());
    return c;
}

void Board::trace(uint32_t reg, uint32_t value, bool is_write) {
    if (trace_.size() == kTraceDepth) trace_.pop_front();
    trace_.push_back(TraceEntry{reg, value, is_write, refusal_});
}

// Takes at most max entries and leaves the rest, so a caller can drain a long trace in several
// calls.
size_t Board::takeTrace(TraceEntry *out, size_t max) {
    size_t n = std::min(max, trace_.size());
    for (size_t i = 0; i < n; ++i) {
        out[i] = trace_.front();
        trace_.pop_front();
    }
    return n;
}

}  // namespace zyemu
