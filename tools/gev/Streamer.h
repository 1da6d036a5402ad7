// The acquisition behind AcquisitionStart/Stop: the camera's stream on the client layer, each frame
// converted to the chosen pixel format and sent as one block, in its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// Winsock (through StreamSender.h) comes before windows.h.
#include "StreamSender.h"

#include "CameraSpace.h"
#include "ControlChannel.h"
#include "zyclient/Stream.h"

namespace gev {

class Streamer : public Acquisition {
public:
    Streamer(zy::Device &device, StreamSender &sender) : device_(device), sender_(sender) {}
    ~Streamer() override { stop(); }
    // Before the first start: where the pixel format and the destination come from.
    void attach(const CameraSpace *space, const ControlChannel *channel) {
        space_ = space;
        channel_ = channel;
    }

    uint16_t start() override;
    void stop() override;
    bool running() const override { return running_.load(); }

    // Blocks sent and frames the camera lost (reported as skipped block IDs) since the start.
    uint64_t blocks() const { return blocks_.load(); }
    uint64_t lost() const { return lost_.load(); }

private:
    void run(StreamTarget target, uint32_t format, uint32_t width, uint32_t height);

    zy::Device &device_;
    StreamSender &sender_;
    const CameraSpace *space_ = nullptr;
    const ControlChannel *channel_ = nullptr;
    std::mutex mutex_;  // start and stop
    zy::Stream stream_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> blocks_{0}, lost_{0};
    uint16_t block_ = 0;
};

}  // namespace gev
