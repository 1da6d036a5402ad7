// The HTTP side of zycam serve: the page, the JSON API and the MJPEG streams,
// behind the guard of Guard.h.
#pragma once

#include <functional>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraSession.h"

namespace httplib {
class Server;
}

namespace zyserve {

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 8080;            // 0: any free port (see Server::port())
    uint32_t max_viewers = 12;  // live streams at once, over all cameras
    size_t max_body = 4096;
    // Saves what a write put into the flash now, false when it cannot be kept (the emulated
    // camera's flash file); none: nothing to do.
    std::function<bool()> keep_flash;
};

class Server {
public:
    Server(std::vector<std::unique_ptr<CameraSession>> cameras, ServerOptions options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds; false when the address or port cannot be had.
    bool bind();
    int port() const { return port_; }
    // Serves until stop() (from another thread or a signal's watcher).
    void run();
    // Serves on a thread of its own; stop() or the destructor ends it.
    void runInBackground();
    void stop();

    CameraSession &camera(size_t i) { return *cameras_.at(i); }
    size_t cameraCount() const { return cameras_.size(); }

private:
    void routes();

    std::unique_ptr<class Guard> guard_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> full_resolution_{0};  // full-resolution answers being made
    std::vector<std::unique_ptr<CameraSession>> cameras_;
    ServerOptions options_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace zyserve
