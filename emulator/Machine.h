// The one emulated machine of the process: a bus of cameras in plug order,
// board time, and a service thread that saves changed flash images (each
// board runs its own thread, Camera).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Camera.h"
#include "Clock.h"
#include "Config.h"

namespace zyemu {

constexpr size_t kMaxCameras = 32;
constexpr uint64_t kFlashSaveIdleUs = 100000;  // a change batch ends after 100 ms of quiet
constexpr uint32_t kServiceTickMs = 10;

class Machine {
public:
    static Machine &instance();
    ~Machine();
    // Saves the changed flash images of a process that is ending without this
    // machine's destructor, taking no lock another thread may still hold.
    static void saveAtExit(bool threads_ended);

    // Empty machine, real time, no default camera from now on.
    void reset();
    // Plugs a camera in last. 0, or ZYEMU_ERR_FULL / ZYEMU_ERR_IO, or
    // ZYEMU_ERR_STATE when a plugged camera already keeps its flash in that file.
    int addCamera(const CameraConfig &cfg, int *id);
    int removeCamera(int id);

    // These build the default machine first if it is still due.
    std::shared_ptr<Camera> camera(int id);
    std::vector<std::shared_ptr<Camera>> cameras();
    std::shared_ptr<Camera> cameraByPath(const char *path);

    Clock &clock() { return clock_; }
    // Moves step-mode time on and lets every board catch up.
    bool advance(uint64_t us);

private:
    Machine();
    void buildDefaultLocked();
    int addLocked(const CameraConfig &cfg, int *id);
    void startServiceLocked();
    void service();
    void tick();

    std::mutex mutex_;
    bool default_due_ = true;
    int next_id_ = 0;
    std::vector<std::shared_ptr<Camera>> cameras_;
    Clock clock_;

    std::thread service_;
    std::mutex service_mutex_;
    std::condition_variable service_cv_;
    bool stopping_ = false;
};

}  // namespace zyemu
