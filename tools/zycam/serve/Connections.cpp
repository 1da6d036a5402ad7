/*
 * Runs queued jobs on threads started on demand, with one mutex over the queue, the counters and
 * the worker list. enqueue wakes an idle worker or starts a new one, and a worker idle too long
 * marks itself ended for a later enqueue to join. Jobs run and threads are joined outside the
 * lock.
 */
#include "Connections.h"

namespace zyserve {

void Connections::enqueue(std::function<void()> fn) {
    std::list<Worker> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reapLocked(&ended);
        jobs_.push_back(std::move(fn));
        // Idle workers may already be due for earlier jobs: with one idle and two queued, 1 >= 2
        // fails and a thread is added.
        if (idle_ >= jobs_.size() || threads_ >= max_threads_) {
            wake_.notify_one();
        } else {
            ++threads_;
            workers_.emplace_back();
            Worker *w = &workers_.back();
            // The list keeps this pointer valid while other workers come and go.
            w->thread = std::thread(&Connections::work, this, w);
        }
    }
    for (Worker &w : ended) w.thread.join();
}

void Connections::shutdown() {
    std::list<Worker> all;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        // Swapped out so the joins happen unlocked; the workers need the mutex to finish.
        all.swap(workers_);
    }
    // Each runs the connections still queued; their reads and writes have time-outs.
    for (Worker &w : all) w.thread.join();
}

size_t Connections::threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

void Connections::reapLocked(std::list<Worker> *ended) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended) ended->splice(ended->end(), workers_, it);
        it = next;
    }
}

void Connections::work(Worker *self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait_for(lock, kIdle, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) break;  // idle too long, or stopping with nothing left to serve
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Frees what the job captured before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
    --threads_;
    self->ended = true;
}

}  // namespace zyserve
