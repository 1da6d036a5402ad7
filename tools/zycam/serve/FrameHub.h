// The frames of one camera on their way to the viewers. The capture loop
// counts every frame and never waits for a viewer; it makes a picture of a frame
// only while someone wants one (a live viewer, or a request of the last moments),
// and keeps the frame's full resolution only while a request asked for that.
// A viewer takes the newest picture when it is ready for one, so a slow viewer
// skips frames and holds at most one preview, and the camera runs at its own
// pace whatever the viewers do.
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
#include "Packed.h"

namespace zyserve {

// Sample and byte vectors given back by the pictures that held them, so a frame reuses
// the memory of one before it instead of allocating and clearing its own.
class BufferPool {
public:
    std::vector<uint16_t> samples();
    std::vector<uint8_t> bytes();
    void give(std::vector<uint16_t> v);
    void give(std::vector<uint8_t> v);

private:
    static constexpr size_t kKept = 4;  // a few pictures are alive at once
    std::mutex mutex_;
    std::vector<std::vector<uint16_t>> samples_;
    std::vector<std::vector<uint8_t>> bytes_;
};

struct Picture {
    Picture() { ++live_; }
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    // Pictures in memory in this process: the bound a slow viewer must not push up.
    static long live() { return live_.load(); }

    uint64_t seq = 0;           // given by the hub, counts from 1
    uint32_t frame_number = 0;  // as the camera numbered it
    // The preview's samples: every step-th sample of every step-th row of the frame.
    uint32_t width = 0, height = 0, bits = 12, step = 1;
    uint32_t frame_width = 0, frame_height = 0;  // the frame's window (0: as the preview's)
    uint32_t lost = 0, underrun = 0;             // counters of the run as this frame's header gives them
    std::vector<uint16_t> samples;
    std::vector<uint8_t> packed;  // the frame's payload as it came, when full resolution was asked for
    std::vector<std::pair<int, uint32_t>> header;  // metadata selector and value
    std::shared_ptr<BufferPool> pool;              // takes samples and packed back

    GreyView view() const { return GreyView{samples.data(), width, height, bits}; }
    uint32_t fullWidth() const { return frame_width != 0 ? frame_width : width; }
    uint32_t fullHeight() const { return frame_height != 0 ? frame_height : height; }
    bool hasFullResolution() const { return step == 1 || !packed.empty(); }
    // A window of the frame at full resolution; false when it leaves the frame or only the preview was kept.
    bool window(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<uint16_t> *out) const;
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
    // Publishes a frame's picture (assigning its seq) and wakes the viewers.
    void publish(std::shared_ptr<Picture> p);
    // Counts a frame no one wanted a picture of.
    void skip();
    std::shared_ptr<const Picture> latest() const;
    // The newest picture once there is one newer than `seq`; null on time-out or after close().
    std::shared_ptr<const Picture> waitNewer(uint64_t seq, std::chrono::milliseconds timeout) const;
    // Frames per second over the last second or so.
    double fps() const;
    // Frames counted, with a picture or not.
    uint64_t published() const;
    void close();

    // A request wants pictures of the next frames, at full resolution or the preview's.
    void want(bool full);
    // What the capture loop is to make of the frame it has: false when nothing.
    bool wanted(bool *full) const;

    // Viewers of the live stream: a slot while fewer than `limit` hold one.
    bool joinViewer(uint32_t limit);
    void leaveViewer();
    uint32_t viewers() const;

private:
    void countLocked(std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const Picture> latest_;
    std::deque<std::chrono::steady_clock::time_point> arrivals_;
    std::chrono::steady_clock::time_point preview_until_{}, full_until_{};
    uint64_t seq_ = 0;
    uint32_t viewers_ = 0;
    bool closed_ = false;
};

}  // namespace zyserve
