// The state a Stream and its Frames share; kept alive by the last of them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "DeviceCore.h"
#include "zyclient/Frame.h"
#include "zyclient/Stream.h"

namespace zy {
namespace detail {

class StreamState : public StreamOwner, public std::enable_shared_from_this<StreamState> {
public:
    StreamState(std::shared_ptr<DeviceCore> device, const StreamOptions &options, size_t bytes);
    ~StreamState() override;

    // The status, with what failed in *context; closeStream() undoes what was done.
    uint32_t setUp(const char **context) noexcept;
    void closeStream() noexcept override;
    uint32_t next(Frame &out, uint32_t timeout_ms) noexcept;
    void kill() noexcept;
    uint32_t requeue(uint32_t slot) noexcept;
    uint32_t start() noexcept;
    uint32_t stop() noexcept;
    bool running() const noexcept;
    bool closed() const noexcept { return closed_.load(); }
    uint32_t lost() const noexcept;

    const size_t bytes;
    const uint32_t count;
    std::atomic<uint32_t> close_status{0};

private:
    struct Slot {
        uint8_t *memory = nullptr;
        void *handle = nullptr;
        bool held = false;  // by a Frame
    };
    void note(uint32_t status) noexcept;
    uint32_t countLost(uint32_t number) noexcept;  // frames lost before `number`; mutex_ held

    std::shared_ptr<DeviceCore> device_;
    HANDLE handle_ = nullptr;
    void *complete_ = nullptr, *cut_ = nullptr;
    bool complete_registered_ = false, cut_registered_ = false, started_ = false;
    std::vector<Slot> slots_;
    // Frame numbers run on through lost frames: the stream's losses are the numbers it never received.
    bool numbered_ = false;
    uint32_t first_number_ = 0, newest_ = 0, received_ = 0, lost_ = 0;
    mutable std::mutex mutex_;  // slots, events, started
    std::mutex wait_mutex_;     // one waiter at a time; close waits for it
    std::atomic<bool> closed_{false}, kill_pending_{false};
};

}  // namespace detail
}  // namespace zy
