/*
 * Owns the list of plugged cameras, the clock and the thread that saves changed flash. The default
 * cameras are built from the environment at the first lookup, unless a reset or an explicit add
 * came before. mutex_ guards the list and the ids. Callers work on shared pointers or a copy of
 * the list, so slow work such as unplugging and periodic saving runs without that lock.
 */
#include "Machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zyemu.h"

namespace zyemu {

namespace {
// Lets saveAtExit() find the machine without creating one in a process that never used it.
std::atomic<Machine *> g_machine{nullptr};
}

#if defined(_WIN32)
// Never destroyed on Windows: at process exit the system ends the service
// thread before the DLL's static destructors run, so ~Machine would wait on a
// thread that is gone. saveAtExit() keeps the flash images instead.
Machine &Machine::instance() {
    static Machine *machine = new Machine;
    g_machine.store(machine, std::memory_order_release);
    return *machine;
}
#else
Machine &Machine::instance() {
    static Machine machine;
    g_machine.store(&machine, std::memory_order_release);
    return machine;
}
#endif

void Machine::saveAtExit(bool threads_ended) {
    Machine *m = g_machine.load(std::memory_order_acquire);
    if (m == nullptr) return;
    // With the threads ended, a lock held by one of them would never be released, so none is
    // taken. Otherwise the lock is only tried, and a busy machine is left unsaved rather than
    // blocking the exit.
    std::unique_lock<std::mutex> g(m->mutex_, std::defer_lock);
    if (!threads_ended && !g.try_lock()) return;
    for (auto &c : m->cameras_) c->persistFlashAtExit(threads_ended);
}

Machine::Machine() = default;

Machine::~Machine() {
    {
        std::lock_guard<std::mutex> g(service_mutex_);
        stopping_ = true;
    }
    service_cv_.notify_all();
    // The service thread is joined before the last save, so no tick touches cameras_ during it.
    if (service_.joinable()) service_.join();
    for (auto &c : cameras_) c->persistFlash();
}

void Machine::reset() {
    std::vector<std::shared_ptr<Camera>> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        default_due_ = false;
        // The cameras are taken out under the lock but unplugged after it, since unplugging saves
        // flash and would hold up lookups.
        old.swap(cameras_);
        next_id_ = 0;
    }
    for (auto &c : old) c->unplug();
    clock_.reset();
}

int Machine::addCamera(const CameraConfig &cfg, int *id) {
    std::lock_guard<std::mutex> g(mutex_);
    default_due_ = false;
    return addLocked(cfg, id);
}

int Machine::addLocked(const CameraConfig &cfg, int *id) {
    if (cameras_.size() >= kMaxCameras) return ZYEMU_ERR_FULL;
    // Two boards writing one file would overwrite each other's flash.
    for (auto &c : cameras_)
        if (!cfg.flash_file.empty() && c->config().flash_file == cfg.flash_file) return ZYEMU_ERR_STATE;
    Flash flash = Flash::factory(cfg);
    bool save_now = false;
    std::unique_ptr<FlashFileLock> lock;
    if (!cfg.flash_file.empty()) {
        lock = std::make_unique<FlashFileLock>(cfg.flash_file);
        // Failing to get the lock does not refuse the camera. It is plugged in with the flash as
        // loaded, and only the first save of a new file is left out.
        const bool owner = lock->take();
        int r = flash.load(cfg.flash_file);
        if (r == -2) return ZYEMU_ERR_IO;
        save_now = r == -1 && owner;  // a new file starts as the factory image
    }
    // The id is used up even if the save below fails. Ids are not given again until reset() starts
    // over at 0.
    int new_id = next_id_++;
    auto cam = std::make_shared<Camera>(
        new_id, cfg, std::move(flash), [this] { return clock_.nowUs(); }, [this] { return !clock_.stepMode(); },
        std::move(lock));
    if (save_now && !Flash::save(cfg.flash_file, cam->board().flash().bytes())) return ZYEMU_ERR_IO;
    cameras_.push_back(cam);
    startServiceLocked();
    if (id) *id = new_id;
    return 0;
}

int Machine::removeCamera(int id) {
    std::shared_ptr<Camera> cam;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Needed so that a default camera can be removed before anything has looked it up.
        buildDefaultLocked();
        for (auto it = cameras_.begin(); it != cameras_.end(); ++it) {
            if ((*it)->id() == id) {
                cam = *it;
                cameras_.erase(it);
                break;
            }
        }
    }
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    cam->unplug();
    return 0;
}

void Machine::buildDefaultLocked() {
    if (!default_due_) return;
    // Cleared before the cameras are added, so one that fails is reported once and not tried again
    // at each lookup.
    default_due_ = false;
    std::vector<CameraConfig> configs;
    const char *text = std::getenv("ZYEMU_CAMERAS");
    // An empty variable counts as unset and gives one default camera. A text whose entries are all
    // bad gives none.
    if (text && *text) {
        std::vector<std::string> errors;
        configs = parseCameraList(text, &errors);
        for (const std::string &e : errors) std::fprintf(stderr, "zyemu: ZYEMU_CAMERAS: %s\n", e.c_str());
    } else {
        configs.push_back(CameraConfig{});
    }
    const char *dir = std::getenv("ZYEMU_FLASH_DIR");
    for (CameraConfig &cfg : configs) {
        // Two cameras with the same serial number get the same file here, so the second is refused
        // with ZYEMU_ERR_STATE. Without the directory both are plugged in.
        if (dir && *dir) cfg.flash_file = flashFileFor(dir, cfg.serial_number);
        int r = addLocked(cfg, nullptr);
        if (r != 0)
            std::fprintf(stderr, "zyemu: camera %08X not plugged in: %s\n", cfg.serial_number,
                         r == ZYEMU_ERR_IO      ? "its flash file cannot be used"
                         : r == ZYEMU_ERR_STATE ? "its flash file belongs to another camera"
                                                : "no room");
    }
}

std::shared_ptr<Camera> Machine::camera(int id) {
    std::lock_guard<std::mutex> g(mutex_);
    buildDefaultLocked();
    for (auto &c : cameras_)
        if (c->id() == id) return c;
    return nullptr;
}

std::vector<std::shared_ptr<Camera>> Machine::cameras() {
    std::lock_guard<std::mutex> g(mutex_);
    buildDefaultLocked();
    return cameras_;
}

std::shared_ptr<Camera> Machine::cameraByPath(const char *path) {
    std::lock_guard<std::mutex> g(mutex_);
    buildDefaultLocked();
    for (auto &c : cameras_)
        if (c->path() == path) return c;
    return nullptr;
}

bool Machine::advance(uint64_t us) {
    if (!clock_.advance(us)) return false;
    uint64_t now = clock_.nowUs();
    // cameras() returns a copy, so mutex_ is free again while the boards catch up, each under its
    // own lock.
    for (auto &c : cameras()) {
        std::lock_guard<BoardLock> g(c->board().lock());
        c->board().advanceTo(now);
    }
    return true;
}

void Machine::startServiceLocked() {
    if (service_.joinable()) return;
    service_ = std::thread([this] { service(); });
}

void Machine::service() {
    std::unique_lock<std::mutex> lk(service_mutex_);
    while (!stopping_) {
        service_cv_.wait_for(lk, std::chrono::milliseconds(kServiceTickMs));
        if (stopping_) break;
        // Released during the tick, so the destructor can set stopping_ while a file is being
        // written.
        lk.unlock();
        tick();
        lk.lock();
    }
}

void Machine::tick() {
    std::vector<std::shared_ptr<Camera>> list;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Reads cameras_ directly, not through cameras(), so the service thread does not build the
        // default machine.
        list = cameras_;
    }
    for (auto &c : list) c->persistFlash(kFlashSaveIdleUs);
}

}  // namespace zyemu
