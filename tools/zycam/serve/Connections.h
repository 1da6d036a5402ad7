// The threads that serve the connections: each connection gets a thread of its own at
// once, so clients that send slowly hold only their own thread and the API keeps
// answering beside them. Past `max_threads` connections wait for a thread to come free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace zyserve {

class Connections : public httplib::TaskQueue {
public:
    explicit Connections(size_t max_threads) : max_threads_(max_threads) {}
    ~Connections() override { shutdown(); }

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    size_t threads() const;

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    void work(Worker *self);
    void reapLocked(std::list<Worker> *ended);

    // An idle thread ends after this long, so a burst of clients leaves no threads behind.
    static constexpr std::chrono::seconds kIdle{10};

    const size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::list<Worker> workers_;
    size_t threads_ = 0, idle_ = 0;  // workers not yet ended, and those waiting for a job
    bool stopping_ = false;
};

}  // namespace zyserve
