/*
 * Takes buffers pushed as register words, fills one per frame by walking its descriptor chain over
 * the bus, and queues a completion word for the buffers that asked for one. A push joins the
 * address and length registers written before it into a queue entry. begin() pops the oldest entry
 * and resolves its chain into host memory spans; end() copies the frame there and posts the
 * completion. frame_ and spans_ carry the state between the two, so a begin() that returned true
 * needs its end() before the next begin(). The board is notified while completions wait and told
 * to stop once the FIFO empties.
 */
#include "board/DmaEngine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "board/Board.h"

namespace zyemu {
namespace {

constexpr uint32_t kPushOneBit = 1u << 30;  // (index + 65536) << 14 always sets it
constexpr uint32_t kPushReportBit = 1u << 26;
// Bit 29 alone is the flush word, which write() compares whole before it calls push(); with other
// bits set beside it the word is refused here.
constexpr uint32_t kPushReservedBits = (1u << 31) | (1u << 29) | (1u << 28);
constexpr uint32_t kPushCountMask = 0x3FFFu;
// 8 bytes of piece address, 4 of length and 8 of next address, with no padding, so the struct
// cannot simply be copied over the raw bytes.
constexpr uint32_t kDescriptorBytes = 20;
// Only 1 ends a chain; a next address of 0 is looked up on the bus like another address.
constexpr uint64_t kChainEnd = 1;

// Assembled byte by byte because the fields are little-endian and the next address, at offset 12,
// is not 8-byte aligned.
inline uint32_t getU32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint64_t getU64(const uint8_t *p) { return uint64_t{getU32(p)} | uint64_t{getU32(p + 4)} << 32; }

void parseDescriptor(const uint8_t *raw, DmaDescriptor *d) {
    d->piece = getU64(raw);
    d->length = getU32(raw + 8);
    d->next = getU64(raw + 12);
}

BlockRegistrar registrar(order::kDmaEngine, [](Board &b) { return std::make_unique<DmaEngine>(b); });

}  // namespace

DmaEngine::DmaEngine(Board &board) : board_(board) {
    board.claim({kRegDmaDescLo, "DMA_DESC_LO", Access::WriteOnly, 0, this});
    board.claim({kRegDmaDescHi, "DMA_DESC_HI", Access::WriteOnly, 0, this});
    board.claim({kRegDmaLength, "DMA_LENGTH", Access::WriteOnly, 0, this});
    board.claim({kRegDmaQueue, "DMA_QUEUE", Access::WriteOnly, 0, this});
    board.claim({kRegDmaCompletion, "DMA_COMPLETION", Access::ReadWrite, 0, this});
    board.claim({kRegDmaStatus, "DMA_STATUS", Access::ReadWrite, 0, this});
}

void DmaEngine::reset() {
    desc_lo_ = desc_hi_ = length_ = 0;
    queue_.clear();
    fifo_.clear();
    overflow_ = false;
    stats_ = DmaStats{};
    // A frame begun before the reset is abandoned: its end() then returns NoBuffer and writes
    // nothing.
    frame_.open = false;
    board_.notify(false);
}

uint32_t DmaEngine::status() const {
    // The depth of 1023 keeps the count within bits 7 to 16, just below the overflow bit 17. Three
    // waiting completions read as 0x180.
    return static_cast<uint32_t>(fifo_.size()) << kStatusPendingShift | (overflow_ ? kStatusOverflowBit : 0);
}

uint32_t DmaEngine::read(uint32_t reg) {
    if (reg == kRegDmaStatus) return status();
    if (reg != kRegDmaCompletion) return 0;  // the queue registers are write-only
    if (fifo_.empty()) return 0;
    // Reading consumes the word, unlike peek(), so a caller must keep what it gets.
    const uint32_t word = fifo_.front();
    fifo_.pop_front();
    if (fifo_.empty()) board_.notify(false);
    return word;
}

bool DmaEngine::peek(uint32_t reg, uint32_t *value) {
    switch (reg) {
    case kRegDmaDescLo: *value = desc_lo_; return true;
    case kRegDmaDescHi: *value = desc_hi_; return true;
    case kRegDmaLength: *value = length_; return true;
    case kRegDmaStatus: *value = status(); return true;
    case kRegDmaCompletion: *value = fifo_.empty() ? 0 : fifo_.front(); return true;
    default: return false;
    }
}

// The back door sets the overflow flag of 37; the rest of the engine's state is not a stored word.
bool DmaEngine::poke(uint32_t reg, uint32_t value) {
    if (reg == kRegDmaStatus) overflow_ = (value & kStatusOverflowBit) != 0;
    return true;
}

void DmaEngine::write(uint32_t reg, uint32_t value) {
    switch (reg) {
    case kRegDmaDescLo: desc_lo_ = value; break;
    case kRegDmaDescHi: desc_hi_ = value; break;
    case kRegDmaLength: length_ = value; break;
    case kRegDmaQueue:
        if (value == kDmaFlushWord)
            queue_.clear();
        else
            push(value);
        break;
    // 36: writing 1 acknowledges an overflow; 37: bit 0 clear resets the FIFO.
    case kRegDmaCompletion:
        // Only the flag is cleared; completions already in the FIFO stay readable.
        if (value & 1u) overflow_ = false;
        break;
    case kRegDmaStatus:
        if ((value & 1u) == 0) clearFifo();
        break;
    default: break;
    }
}

void DmaEngine::clearFifo() {
    fifo_.clear();
    overflow_ = false;
    board_.notify(false);
}

void DmaEngine::push(uint32_t word) {
    // Index 5 with a report arrives as 0x44014001: the shift and mask leave 5, as the report bit
    // lands just above the 12 bits kept. Those 12 bits can hold more than the 10-bit index
    // allowed, hence the range check below.
    const uint32_t index = (word >> 14) & 0xFFFu;
    const bool well_formed = (word & kPushOneBit) && !(word & kPushReservedBits) && (word & kPushCountMask) == 1 &&
                             index <= kCompletionIndexMask && length_ != 0;
    if (!well_formed || queue_.size() >= kQueueDepth) {
        ++stats_.bad_pushes;
        board_.refuse(queue_.size() >= kQueueDepth ? "queue push with the queue full"
                                                   : "queue push malformed (bits, count, index or no length)");
        return;
    }
    // The registers are copied into the entry, so rewriting them later does not alter a queued
    // buffer. They also keep their values, and a further push without new writes queues the same
    // chain again.
    queue_.push_back(Queued{uint64_t{desc_hi_} << 32 | desc_lo_, length_, index, (word & kPushReportBit) != 0});
}

void DmaEngine::pushCompletion(uint32_t word) {
    if (fifo_.size() >= kFifoDepth) {
        // The newest completion is the one dropped. The flag stays set after the FIFO drains,
        // until it is acknowledged or the FIFO is cleared.
        overflow_ = true;
        ++stats_.fifo_overflows;
        return;
    }
    fifo_.push_back(word);
    board_.notify(true);
}

bool DmaEngine::readDescriptor(uint64_t bus, DmaDescriptor *d) {
    const uint8_t *raw = board_.bus().reach(bus, kDescriptorBytes);
    if (raw == nullptr) return false;
    parseDescriptor(raw, d);
    return true;
}

DmaEngine::Outcome DmaEngine::writeFrame(const uint8_t *frame, size_t bytes) {
    uint8_t *direct = nullptr;
    if (!begin(bytes, &direct)) return Outcome::NoBuffer;
    return end(frame);
}

bool DmaEngine::begin(size_t bytes, uint8_t **direct) {
    *direct = nullptr;
    if (queue_.empty()) return false;
    InProgress &f = frame_;
    f = InProgress{queue_.front(), bytes, 0, false, true};
    queue_.pop_front();
    spans_.clear();

    // Pieces past the end of the frame or of the buffer's stated length are not looked up; if the
    // buffer is the shorter, end() reports a cut.
    const size_t limit = std::min<size_t>(bytes, f.buf.length);
    // The descriptor memory reached last: a chain's next descriptor mostly
    // follows in it, and the table does not change while the board is held.
    const uint8_t *run = nullptr;
    uint64_t run_bus = 0;
    size_t run_room = 0;
    uint64_t at = f.buf.chain;
    for (size_t n = 0; f.reached < limit && at != kChainEnd && n < kMaxDescriptors; ++n) {
        const uint8_t *raw = nullptr;
        // run_room counts from run_bus, so with 4096 bytes of room a descriptor at offset 4076 is
        // still taken from the run and one at 4080 needs a new lookup. The lower bound is tested
        // first because the subtraction is unsigned.
        if (run != nullptr && at >= run_bus && at - run_bus + kDescriptorBytes <= run_room) {
            raw = run + (at - run_bus);
        } else {
            raw = board_.bus().reach(at, kDescriptorBytes, &run_room);
            run = raw;
            run_bus = at;
        }
        if (raw == nullptr) {
            f.faulted = true;
            break;
        }
        DmaDescriptor d;
        parseDescriptor(raw, &d);
        const size_t piece = std::min<size_t>(d.length, limit - f.reached);
        // An empty piece has no address to check, but its descriptor still counts towards
        // kMaxDescriptors, so a loop of empty pieces ends too.
        if (piece != 0) {
            uint8_t *host = board_.bus().reach(d.piece, piece);
            if (host == nullptr) {
                f.faulted = true;
                break;
            }
            // Two adjoining 4096-byte pieces become one span of 8192, which is what lets a chain
            // of many pages still offer *direct.
            if (!spans_.empty() && spans_.back().host + spans_.back().length == host)
                spans_.back().length += piece;
            else
                spans_.push_back(Span{host, piece});
        }
        f.reached += piece;
        at = d.next;
    }
    if (!f.faulted && f.reached == bytes && spans_.size() == 1) *direct = spans_.front().host;
    return true;
}

DmaEngine::Outcome DmaEngine::end(const uint8_t *frame) {
    InProgress &f = frame_;
    if (!f.open) return Outcome::NoBuffer;
    f.open = false;
    if (frame != nullptr) {
        size_t at = 0;
        // The span lengths add up to reached, which is at most the size given to begin(), so frame
        // must hold that many bytes. After a cut or a fault the part that fits is still written.
        for (const Span &s : spans_) {
            std::memcpy(s.host, frame + at, s.length);
            at += s.length;
        }
    }

    Outcome outcome = Outcome::Written;
    uint32_t word = f.buf.index;
    // A fault is tested first because it also leaves the frame short. For index 5 the word is
    // 0x06000005 on a fault and 0x04000005 on a plain cut.
    if (f.faulted) {
        outcome = Outcome::Faulted;
        word |= kCompletionFaultBit | kCompletionCutBit;
        ++stats_.frames_faulted;
    } else if (f.reached < f.bytes) {
        outcome = Outcome::Cut;
        word |= kCompletionCutBit;
        ++stats_.frames_cut;
    } else {
        ++stats_.frames_written;
    }
    if (f.buf.report) pushCompletion(word);
    return outcome;
}

size_t DmaEngine::walk(uint64_t chain, DmaDescriptor *out, size_t max) {
    size_t n = 0;
    for (uint64_t at = chain; at != kChainEnd && n < max; ++n) {
        // Inspection only: an address outside the table ends the walk without counting a fault.
        if (!board_.bus().mapped(at, kDescriptorBytes) || !readDescriptor(at, &out[n])) break;
        at = out[n].next;
    }
    return n;
}

DmaStats DmaEngine::stats() const {
    // The two depths are taken from the live queues; stats_ itself holds only the running
    // counters.
    DmaStats s = stats_;
    s.queued = static_cast<uint32_t>(queue_.size());
    s.pending = static_cast<uint32_t>(fifo_.size());
    return s;
}

}  // namespace zyemu
