// The frames of one camera on their way to the viewers. The capture loop
// publishes each frame and never waits for a viewer; a viewer takes the newest
// frame when it is ready for one, so a slow viewer skips frames and holds at
// most one preview, and the camera runs at its own pace whatever the viewers do.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Encode.h"

namespace zyserve {

struct Picture {
    Picture() { ++live_; }
    ~Picture() { --live_; }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    // Pictures in memory in this process: the bound a slow viewer must not push up.
    static long live() { return live_.load(); }

    uint64_t seq = 0;           // given by the hub, counts from 1
    uint32_t frame_number = 0;  // as the camera numbered it
    uint32_t width = 0, height = 0, bits = 12;
    uint32_t lost = 0, underrun = 0;  // counters of the run as this frame's header gives them
    std::vector<uint16_t> samples;
    std::vector<std::pair<int, uint32_t>> header;  // metadata selector and value

    GreyView view() const { return GreyView{samples.data(), width, height, bits}; }
    // Worked out on first use, once per picture, and shared by everyone who asks.
    const Histogram &histogram() const;
    std::shared_ptr<const std::string> preview(bool auto_contrast) const;

private:
    template <class T>
    struct Once {
        std::once_flag flag;
        T value;
    };
    static inline std::atomic<long> live_{0};
    mutable Once<Histogram> histogram_;
    mutable Once<std::shared_ptr<const std::string>> preview_[2];
};

class FrameHub {
public:
    // Publishes a frame (assigning its seq) and wakes the viewers.
    void publish(std::shared_ptr<Picture> p);
    std::shared_ptr<const Picture> latest() const;
    // The newest frame once there is one newer than `seq`; null on time-out or after close().
    std::shared_ptr<const Picture> waitNewer(uint64_t seq, std::chrono::milliseconds timeout) const;
    // Frames per second over the last second or so.
    double fps() const;
    uint64_t published() const;
    void close();

    // Viewers of the live stream: a slot while fewer than `limit` hold one.
    bool joinViewer(uint32_t limit);
    void leaveViewer();
    uint32_t viewers() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const Picture> latest_;
    std::deque<std::chrono::steady_clock::time_point> arrivals_;
    uint64_t seq_ = 0;
    uint32_t viewers_ = 0;
    bool closed_ = false;
};

}  // namespace zyserve
