// zycam grab's writer: frames are copied out of the camera's buffers and saved on a thread of their
// own, so a slow encoder or disk does not hold the buffers back and the camera loses no frames.
// Several threads encode at once; each frame's file name carries its number, so order is free.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CapturedFrame {
    uint32_t number = 0;  // 1, 2, ... in the order received
    uint32_t width = 0, height = 0, bits = 0;
    std::vector<uint8_t> payload;
};

class FrameWriter {
public:
    using Save = std::function<bool(const CapturedFrame &, std::string *reason)>;

    // Frames waiting beyond `budget_bytes` make add() wait (one waiting frame is always taken).
    FrameWriter(Save save, size_t budget_bytes, unsigned threads);
    ~FrameWriter();
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // False once a save has failed, or when the writer saved nothing for `stall_ms` while the
    // budget was full (failed() then says which frame and why), or when `cancelled` turns true
    // while it waits for room (looked at every 100 ms).
    bool add(CapturedFrame f, uint32_t stall_ms, const std::function<bool()> &cancelled);
    // A payload vector whose memory a written frame left behind (empty if none), so that a stream of
    // large frames does not allocate and fault in fresh memory for every one. The spares kept (one
    // per thread and one) are not counted in the budget.
    std::vector<uint8_t> spare();
    // Saves every frame added and ends the threads; once `cancelled` turns true (looked at every
    // 100 ms) only the frames being saved are finished.
    void finish(const std::function<bool()> &cancelled);

    uint32_t saved() const;
    bool failed(uint32_t *frame, std::string *reason) const;

private:
    void run();

    Save save_;
    size_t budget_;
    mutable std::mutex m_;
    std::condition_variable work_, room_;
    std::deque<CapturedFrame> queue_;
    std::vector<std::vector<uint8_t>> spares_;
    const size_t spare_limit_;  // one per writer thread and one for the stream, beyond the budget
    size_t queued_bytes_ = 0;
    uint32_t saved_ = 0;
    bool stop_ = false;
    bool failed_ = false;
    uint32_t failed_frame_ = 0;
    std::string reason_;
    std::vector<std::thread> threads_;
};
