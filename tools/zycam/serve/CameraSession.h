// One camera of the server: the open device, its capture loop feeding the
// frame hub, and its parameters. Parameter calls of all requests are serialised
// here; the capture loop waits for frames on its own thread beside them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FrameHub.h"
#include "ParamJson.h"
#include "zyclient/Device.h"
#include "zyclient/Stream.h"

namespace zyserve {

struct CameraIdentity {
    std::string serial, user_id, model;
    bool lens = false;
};

class CameraSession {
public:
    // Takes over an open camera; throws zy::Error when it cannot be read.
    explicit CameraSession(zy::Device device);
    ~CameraSession();
    CameraSession(const CameraSession &) = delete;
    CameraSession &operator=(const CameraSession &) = delete;

    const CameraIdentity &identity() const { return identity_; }
    FrameHub &hub() { return hub_; }
    // For settings made before serving starts.
    zy::Device &device() { return device_; }

    // Status of the start (0 when it runs); stop() is quiet when already stopped.
    uint32_t start();
    void stop();
    bool running() const;
    // The last failure of the capture loop, 0 while none.
    uint32_t loopStatus() const { return loop_status_.load(); }

    uint32_t get(const std::string &name, ParamValue *out);
    // Sets and reads back; window settings restart a running stream with buffers of the new size.
    uint32_t set(const std::string &name, const ParamValue &value);

private:
    uint32_t startLocked();
    void stopLocked();
    void capture(zy::Stream *stream);
    // The picture of a frame someone wants: the preview's samples, and the payload when `full`.
    std::shared_ptr<Picture> picture(const zy::Frame &f, bool full);

    CameraIdentity identity_;
    zy::Device device_;
    FrameHub hub_;
    mutable std::mutex mutex_;  // device calls, stream_, thread_
    std::unique_ptr<zy::Stream> stream_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> loop_status_{0};
    zy::Geometry window_;  // read at each start, for the capture thread
    std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
};

}  // namespace zyserve
