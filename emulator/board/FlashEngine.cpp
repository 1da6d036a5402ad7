/*
 * Runs flash operations given as command words, the opcode in the top byte and a 24-bit address
 * below, with the data register carrying four bytes in or out. A program therefore needs its data
 * written before its command. Two separate countdowns model the waiting: engine_left_ falls with
 * reads of the command register, status_left_ with read-status commands. The flash contents change
 * at the command itself; only the busy indications lag.
 */
#include "board/FlashEngine.h"

#include "board/Board.h"
#include "board/Flash.h"
#include "zyemu.h"

namespace zyemu {
namespace {

constexpr uint32_t kRegCommand = 31;
constexpr uint32_t kRegData = 32;
constexpr uint32_t kEngineBusy = 0x80000000u;

constexpr uint32_t kOpRead = 0x03;
constexpr uint32_t kOpProgram = 0x02;
constexpr uint32_t kOpSectorErase = 0xD8;
constexpr uint32_t kOpReadStatus = 0x05;

static BlockRegistrar registrar(order::kFlashEngine, [](Board &b) { return std::make_unique<FlashEngine>(b); });

}  // namespace

// Called once for each program or erase the chip accepts. With after 2 and count 1, two operations
// pass, the third fails and later ones pass again.
bool FlashEngine::FaultPlan::take() {
    if (after > 0) {
        --after;
        return false;
    }
    if (count == 0) return false;
    --count;
    return true;
}

FlashEngine::FlashEngine(Board &board) : board_(board) {
    board.claim({kRegCommand, "FLASH_SPI_CMD", Access::ReadWrite, 0, this});
    board.claim({kRegData, "FLASH_SPI_DATA", Access::ReadWrite, 0, this});
}

void FlashEngine::reset() {
    cmd_ = data_ = 0;
    engine_polls_ = 0;
    program_reads_ = 1;
    erase_reads_ = 2;
    engine_left_ = status_left_ = fail_flags_ = 0;
    engine_stuck_ = status_stuck_ = false;
    program_faults_ = erase_faults_ = FaultPlan{};
    commands_ = 0;
    // The busy phase of program and erase is counted in status reads, so that
    // it ends the same way in real time and in step mode.
    board_.flash().setTimings(0, 0);
}

void FlashEngine::setBusy(uint32_t engine_polls, uint32_t program_reads, uint32_t erase_reads) {
    engine_polls_ = engine_polls;
    program_reads_ = program_reads;
    erase_reads_ = erase_reads;
}

void FlashEngine::failOps(Op op, uint32_t after, uint32_t count) {
    (op == Op::Program ? program_faults_ : erase_faults_) = FaultPlan{after, count};
}

uint32_t FlashEngine::statusByte() {
    uint32_t s = fail_flags_;
    if (status_stuck_ || status_left_ > 0) s |= kStatusBusy;
    return s;
}

// Shows the same word as read() but does not use up a busy poll.
bool FlashEngine::peek(uint32_t reg, uint32_t *value) {
    *value = reg == kRegCommand ? (cmd_ & ~kEngineBusy) | (engine_stuck_ || engine_left_ ? kEngineBusy : 0) : data_;
    return true;
}

uint32_t FlashEngine::read(uint32_t reg) {
    if (reg == kRegData) return data_;
    // Sampled before the countdown, so a setting of 2 polls shows busy on exactly two reads and
    // clear on the third.
    const bool busy = engine_stuck_ || engine_left_ > 0;
    if (engine_left_ > 0) --engine_left_;
    // The opcode's own top bit (0xD8) never shows as busy.
    return (cmd_ & ~kEngineBusy) | (busy ? kEngineBusy : 0);
}

void FlashEngine::write(uint32_t reg, uint32_t value) {
    // Data writes are dropped as well. Only reads of the command register run the count down, so a
    // caller that keeps writing without polling never gets through.
    if (engine_stuck_ || engine_left_ > 0) {
        // A transfer is still running: the engine drops what it is given.
        board_.countProtocolError();
        return;
    }
    if (reg == kRegData) {
        data_ = value;
        return;
    }
    command(value);
}

// The engine sends write-enable itself before a program or an erase.
void FlashEngine::command(uint32_t word) {
    const uint32_t op = word >> 24;
    const uint32_t addr = word & 0xFFFFFFu;
    Flash &flash = board_.flash();
    // Taken before the cases below set status_left_, so an operation is judged by its
    // predecessor's busy time and not its own.
    const bool chipBusy = status_stuck_ || status_left_ > 0;
    cmd_ = word;
    ++commands_;
    engine_left_ = engine_polls_;
    switch (op) {
    case kOpRead: {
        if (chipBusy) {
            board_.countProtocolError();
            data_ = 0xFFFFFFFFu;
            return;
        }
        uint8_t b[4];
        flash.read(addr, b, 4);
        // The lowest address goes into the top byte, so a word that Flash stores little-endian
        // comes back reversed: 0x00000100 reads as 0x00010000.
        data_ = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        return;
    }
    case kOpProgram: {
        if (chipBusy) {
            board_.countProtocolError();
            return;
        }
        // A failure flag lasts until the next accepted program or erase; reading the status does
        // not clear it.
        fail_flags_ = 0;
        status_left_ = program_reads_;
        // An injected failure still goes through its busy reads but leaves the flash untouched.
        if (program_faults_.take()) {
            fail_flags_ = kStatusProgramFail;
            return;
        }
        const uint8_t b[4] = {uint8_t(data_ >> 24), uint8_t(data_ >> 16), uint8_t(data_ >> 8), uint8_t(data_)};
        if (!flash.programPage(addr, b, 4, board_.nowUs())) board_.countProtocolError();
        return;
    }
    case kOpSectorErase:
        if (chipBusy) {
            board_.countProtocolError();
            return;
        }
        fail_flags_ = 0;
        status_left_ = erase_reads_;
        if (erase_faults_.take()) {
            fail_flags_ = kStatusEraseFail;
            return;
        }
        if (!flash.eraseSector(addr, board_.nowUs())) board_.countProtocolError();
        return;
    case kOpReadStatus:
        // The status is taken before the countdown: after an erase with the default of 2, two
        // status commands show busy and the third does not.
        data_ = statusByte();
        if (status_left_ > 0) --status_left_;
        return;
    // An unknown opcode is still latched, counted as a command and followed by the engine's busy
    // polls.
    default: board_.countProtocolError(); return;
    }
}

}  // namespace zyemu
