// The board's DMA engine: a queue of buffers pushed through registers 4, 5, 6
// and 8, frames written by walking each buffer's descriptor chain over the bus,
// and the completion FIFO read through registers 36 and 37.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "board/Block.h"

namespace zyemu {

constexpr uint32_t kRegDmaDescLo = 4;
constexpr uint32_t kRegDmaDescHi = 5;
constexpr uint32_t kRegDmaLength = 6;
constexpr uint32_t kRegDmaQueue = 8;
constexpr uint32_t kRegDmaCompletion = 36;
constexpr uint32_t kRegDmaStatus = 37;

constexpr uint32_t kDmaFlushWord = 0x20000000u;
constexpr uint32_t kCompletionIndexMask = 0x3FFu;
constexpr uint32_t kCompletionFaultBit = 1u << 25;
constexpr uint32_t kCompletionCutBit = 1u << 26;
constexpr uint32_t kStatusPendingShift = 7;
constexpr uint32_t kStatusOverflowBit = 1u << 17;

struct DmaDescriptor {
    uint64_t piece;
    uint32_t length;
    uint64_t next;
};

struct DmaStats {
    uint32_t queued;          // buffers waiting for a frame
    uint32_t pending;         // completions in the FIFO
    uint32_t frames_written;  // frames that landed whole
    uint32_t frames_cut;      // frames that did not fit their buffer
    uint32_t frames_faulted;  // frames abandoned on a bus address outside the table
    uint32_t fifo_overflows;  // completions lost to a full FIFO
    uint32_t bad_pushes;      // queue words the engine refused
};

class DmaEngine : public Block {
public:
    static constexpr size_t kQueueDepth = 256;
    static constexpr size_t kFifoDepth = 1023;  // the most the 10-bit pending count can show
    // A chain longer than this (4 GiB of pages) is taken as a loop and ends the frame.
    static constexpr size_t kMaxDescriptors = size_t{1} << 20;

    enum class Outcome { Written, Cut, Faulted, NoBuffer };

    explicit DmaEngine(Board &board);
    const char *name() const override { return "DmaEngine"; }
    void reset() override;
    uint32_t read(uint32_t reg) override;
    void write(uint32_t reg, uint32_t value) override;
    bool peek(uint32_t reg, uint32_t *value) override;
    bool poke(uint32_t reg, uint32_t value) override;

    // Writes one frame into the oldest queued buffer and raises its completion.
    Outcome writeFrame(const uint8_t *frame, size_t bytes);
    // The same in two steps, so that a frame can be made where it lands: begin()
    // takes the oldest queued buffer (false when none is) and reads its
    // descriptors for a frame of `bytes`, each descriptor and each piece checked
    // through the bus once. *direct is the host memory that takes all the bytes
    // when the pieces are contiguous there, else nullptr (a cut, a fault or a
    // scattered chain). end() then writes `frame` into the pieces, or, with
    // nullptr, takes the frame as made in *direct, and raises the completion.
    bool begin(size_t bytes, uint8_t **direct);
    Outcome end(const uint8_t *frame);
    // Reads a chain over the bus as the engine sees it; stops at the end mark,
    // at max entries or at a descriptor outside the table.
    size_t walk(uint64_t chain, DmaDescriptor *out, size_t max);
    size_t queued() const { return queue_.size(); }
    DmaStats stats() const;

private:
    struct Queued {
        uint64_t chain;
        uint32_t length;
        uint32_t index;
        bool report;  // bit 26 of the push word: raise a completion
    };
    bool readDescriptor(uint64_t bus, DmaDescriptor *d);
    void push(uint32_t word);
    void pushCompletion(uint32_t word);
    uint32_t status() const;
    void clearFifo();

    // Where the frame in progress goes: the pieces joined where contiguous in host memory.
    struct Span {
        uint8_t *host;
        size_t length;
    };
    struct InProgress {
        Queued buf{};
        size_t bytes = 0;    // the frame's
        size_t reached = 0;  // bytes the pieces take, up to the fault or the buffer's end
        bool faulted = false;
        bool open = false;
    };

    Board &board_;
    InProgress frame_;
    std::vector<Span> spans_;  // reused from frame to frame
    uint32_t desc_lo_ = 0;
    uint32_t desc_hi_ = 0;
    uint32_t length_ = 0;
    std::deque<Queued> queue_;
    std::deque<uint32_t> fifo_;
    bool overflow_ = false;
    DmaStats stats_{};
};

}  // namespace zyemu
