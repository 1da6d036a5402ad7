/*
 * Hands frames from the one thread that streams to a few threads that save them. add() puts a
 * frame in the queue, run() takes it out, saves it without the lock and leaves its memory for
 * spare(). One mutex guards the queue, the counts and the failure; work_ wakes the savers and
 * room_ wakes whoever waits in add() or finish(). The first failure stops the whole writer, and
 * finish() has to come before the final saved() and failed().
 */
#include "FrameWriter.h"

#include <chrono>
#include <utility>

// 4 threads give a limit of 5, and counting from 1 starts 4; a count of 0 is taken as 1.
FrameWriter::FrameWriter(Save save, size_t budget_bytes, unsigned threads)
    : save_(std::move(save)), budget_(budget_bytes), spare_limit_((threads ? threads : 1) + 1) {
    for (size_t i = 1; i < spare_limit_; ++i) threads_.emplace_back([this] { run(); });
}

// Drops what still waits and joins the threads. After an earlier finish() nothing is left to join.
FrameWriter::~FrameWriter() {
    finish([] { return true; });
}

bool FrameWriter::add(CapturedFrame f, uint32_t stall_ms, const std::function<bool()> &cancelled) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> g(m_);
    const size_t bytes = f.payload.size();
    uint32_t seen = saved_;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(stall_ms);
    // The test for an empty queue lets in a frame larger than the whole budget, which would
    // otherwise wait forever.
    while (!failed_ && !queue_.empty() && queued_bytes_ + bytes > budget_) {
        if (cancelled()) return false;
        if (saved_ != seen) {  // the writer moves: the bound starts again
            seen = saved_;
            deadline = Clock::now() + std::chrono::milliseconds(stall_ms);
        } else if (Clock::now() >= deadline) {
            // A stall is recorded like a failed save, so the threads stop and failed() can report
            // it.
            failed_ = true;
            failed_frame_ = f.number;
            reason_ = "the frames before it were not written within " + std::to_string(stall_ms) + " ms";
            break;
        }
        room_.wait_for(g, std::chrono::milliseconds(100));
    }
    if (failed_) return false;
    queued_bytes_ += bytes;
    queue_.push_back(std::move(f));
    work_.notify_one();
    return true;
}

std::vector<uint8_t> FrameWriter::spare() {
    std::lock_guard<std::mutex> g(m_);
    if (spares_.empty()) return {};
    std::vector<uint8_t> v = std::move(spares_.back());
    spares_.pop_back();
    return v;
}

void FrameWriter::finish(const std::function<bool()> &cancelled) {
    {
        std::unique_lock<std::mutex> g(m_);
        stop_ = true;
        work_.notify_all();
        while (!queue_.empty() && !failed_ && !cancelled()) room_.wait_for(g, std::chrono::milliseconds(100));
        queue_.clear();
        queued_bytes_ = 0;
    }
    // The lock is released by now; run() needs it to store its result and end.
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
}

uint32_t FrameWriter::saved() const {
    std::lock_guard<std::mutex> g(m_);
    return saved_;
}

bool FrameWriter::failed(uint32_t *frame, std::string *reason) const {
    std::lock_guard<std::mutex> g(m_);
    if (failed_) {
        *frame = failed_frame_;
        *reason = reason_;
    }
    return failed_;
}

void FrameWriter::run() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        work_.wait(g, [this] { return stop_ || !queue_.empty(); });
        // After a stop the queue is emptied first; only a failure leaves frames behind.
        if (queue_.empty() || failed_) return;
        CapturedFrame f = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= f.payload.size();
        // Saving without the lock is what lets the threads work in parallel and add() go on.
        g.unlock();
        std::string reason;
        const bool ok = save_(f, &reason);
        g.lock();
        if (spares_.size() < spare_limit_) spares_.push_back(std::move(f.payload));
        if (ok) {
            ++saved_;
        } else if (!failed_ || f.number < failed_frame_) {
            // The first frame that failed is named, whichever thread saw its failure first.
            failed_ = true;
            failed_frame_ = f.number;
            reason_ = reason;
        }
        room_.notify_all();
    }
}
