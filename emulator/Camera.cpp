#include "Camera.h"

#include <chrono>
#include <cstdio>

#include "Platform/Platform.h"
#include "zyemu.h"

namespace zyemu {
namespace {

std::string pathFor(int id) {
    return "\\\\?\\pci#zycam#" + std::to_string(id) + "#{29d2a384-2e47-49b5-aebf-6962c22bd7c2}";
}

uint64_t wallUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// An idle board looks at the time this often (a block may want its advance).
constexpr uint64_t kIdleWakeUs = 20000;
// A periodic save that failed (a full disk) writes 16 MiB again only this much later.
constexpr uint64_t kSaveRetryUs = 1000000;

Camera::Camera(int id, const CameraConfig &cfg, Flash flash, Board::TimeSource time, std::function<bool()> real_time,
               std::unique_ptr<FlashFileLock> flash_lock)
    : id_(id),
      config_(cfg),
      path_(pathFor(id)),
      board_(std::make_unique<Board>(cfg, std::move(flash), std::move(time))),
      real_time_(std::move(real_time)),
      flash_lock_(std::move(flash_lock)) {
    std::lock_guard<BoardLock> g(board_->lock());
    saved_generation_ = seen_generation_ = board_->flash().generation();
    board_->setNotifier([this](bool pending) { signal(pending); });
    board_->setRealTime(real_time_);
    board_thread_ = std::thread([this] { runBoard(); });
}

Camera::~Camera() {
    stopBoard();
    std::lock_guard<BoardLock> g(board_->lock());
    board_->setNotifier(nullptr);
}

void Camera::runBoard() {
    std::unique_lock<BoardLock> lk(board_->lock());
    while (!board_stop_) {
        uint64_t wait_us = kIdleWakeUs;
        uint64_t until = kNeverUs;
        if (real_time_()) {
            const uint64_t now = board_->nowUs();
            board_->advanceTo(now);
            const uint64_t due = board_->dueUs();
            if (due <= now) {
                wait_us = 0;  // more work now (unthrottled frames), once others had their turn
            } else if (due - now < wait_us) {
                wait_us = due - now;
            }
            until = now + wait_us;
        }
        board_->sleepFor(lk, wait_us, until);
    }
}

void Camera::stopBoard() {
    {
        std::lock_guard<BoardLock> g(board_->lock());
        board_stop_ = true;
        board_->wake();
    }
    if (board_thread_.joinable() && board_thread_.get_id() != std::this_thread::get_id()) board_thread_.join();
}

bool Camera::plugged() const { return plugged_.load(); }

void Camera::unplug() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        plugged_ = false;
    }
    stopBoard();
    {
        std::lock_guard<BoardLock> g(board_->lock());
        forgetEvent(nullptr);
    }
    persistFlash();
    std::lock_guard<std::mutex> saving(saving_);
    if (flash_lock_) flash_lock_->release();
}

bool Camera::ownFlashFile() {
    if (!flash_lock_ || !plugged()) return true;
    std::lock_guard<std::mutex> saving(saving_);
    if (flash_lock_->held()) return true;
    if (!flash_lock_->take()) {
        // Said once for each reason: an application sees only that no camera answers.
        const std::string why = flash_lock_->whyNotTaken();
        if (why != refused_why_)
            std::fprintf(stderr, "zyemu: camera %08X: its flash file %s %s; the camera is refused\n",
                         config_.serial_number, config_.flash_file.c_str(), why.c_str());
        refused_why_ = why;
        return false;
    }
    refused_why_.clear();
    std::lock_guard<BoardLock> g(board_->lock());
    // A file that went missing meanwhile keeps what this process has.
    if (board_->flash().load(config_.flash_file) != 0) return true;
    saved_generation_ = seen_generation_ = board_->flash().generation();
    return true;
}

bool Camera::openFile(uint32_t *error) {
    if (!ownFlashFile()) {
        *error = plat::kErrorSharingViolation;
        return false;
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (!plugged_) {
        *error = plat::kErrorFileNotFound;
        return false;
    }
    if (held_) {
        *error = plat::kErrorSharingViolation;
        return false;
    }
    ++open_files_;
    return true;
}

void Camera::closeFile() {
    std::lock_guard<std::mutex> g(mutex_);
    if (open_files_ > 0) --open_files_;
}

int Camera::holdExclusive(bool held) {
    std::lock_guard<std::mutex> g(mutex_);
    // An open without sharing fails while our own files are open.
    if (held && !held_ && open_files_ > 0) return ZYEMU_ERR_STATE;
    held_ = held;
    return 0;
}

void Camera::failRequests(uint32_t code, uint32_t after, uint32_t count) {
    std::lock_guard<std::mutex> g(mutex_);
    fail_code_ = code;
    fail_after_ = after;
    fail_count_ = count;
}

bool Camera::takeInjectedFailure(uint32_t code) {
    if (fail_count_.load() == 0) return false;
    std::lock_guard<std::mutex> g(mutex_);
    if (fail_count_ == 0 || (fail_code_ != 0 && fail_code_ != code)) return false;
    if (fail_after_ > 0) {
        --fail_after_;
        return false;
    }
    --fail_count_;
    return true;
}


void Camera::setEvent(const void *owner, void *event) {
    event_owner_ = owner;
    event_ = event;
    event_armed_ = false;
    event_set_ = false;
}

void Camera::armEvent(const void *owner) {
    if (event_ == nullptr || event_owner_ != owner) return;
    event_armed_ = true;
    event_set_ = false;
    signal(board_->completionsPending());
}

void Camera::forgetEvent(const void *owner) {
    if (owner != nullptr && owner != event_owner_) return;
    event_owner_ = nullptr;
    event_ = nullptr;
    event_armed_ = false;
    event_set_ = false;
}

// Only the driver resets the event, so one it set is still set: a completion
// while others are pending needs no second set (a reset is always passed on).
void Camera::signal(bool pending) {
    if (event_ == nullptr || !event_armed_) return;
    if (pending) {
        if (event_set_) return;
        event_set_ = true;
        plat::setEvent(event_);
    } else {
        event_set_ = false;
        plat::resetEvent(event_);
    }
}

int Camera::persistFlash(uint64_t idle_us) {
    if (config_.flash_file.empty()) return 0;
    std::lock_guard<std::mutex> saving(saving_);
    // Another process holds the file: what it saves is the device's flash.
    if (flash_lock_ && !flash_lock_->held()) return 0;
    std::vector<uint8_t> snapshot;
    uint64_t generation;
    const uint64_t now = wallUs();
    {
        std::lock_guard<BoardLock> g(board_->lock());
        generation = board_->flash().generation();
        if (generation != seen_generation_) {
            seen_generation_ = generation;
            changed_at_us_ = now;
        }
        if (generation == saved_generation_) return 0;
        if (idle_us > 0 && now - changed_at_us_ < idle_us) return 0;
        if (idle_us > 0 && save_failing_ && generation == failed_generation_ && now - failed_at_us_ < kSaveRetryUs)
            return ZYEMU_ERR_IO;
        snapshot = board_->flash().bytes();
    }
    std::string why;
    const bool ok = Flash::save(config_.flash_file, snapshot, "", &why);
    reportSave(ok, why);
    if (!ok) {
        failed_generation_ = generation;
        failed_at_us_ = now;
        return ZYEMU_ERR_IO;
    }
    std::lock_guard<BoardLock> g(board_->lock());
    saved_generation_ = generation;
    return 0;
}

void Camera::reportSave(bool ok, const std::string &why) {
    if (ok && save_failing_)
        std::fprintf(stderr, "zyemu: camera %08X: its flash is saved in %s again\n", config_.serial_number,
                     config_.flash_file.c_str());
    if (!ok && !save_failing_)
        std::fprintf(stderr, "zyemu: camera %08X: its flash could not be saved in %s (%s); the file keeps what was saved before\n",
                     config_.serial_number, config_.flash_file.c_str(), why.c_str());
    save_failing_ = !ok;
}

// Once the process's other threads are gone nothing can race the save, and a lock a
// killed thread held (a periodic save cut half-way, a board step) must not stop it: the
// flash is then as a power cut at that moment would leave it.
bool Camera::persistFlashAtExit(bool threads_ended) {
    if (config_.flash_file.empty()) return true;
    if (flash_lock_ && !flash_lock_->held()) return true;
    std::unique_lock<std::mutex> saving(saving_, std::defer_lock);
    std::unique_lock<BoardLock> g(board_->lock(), std::defer_lock);
    if (!threads_ended && !(saving.try_lock() && g.try_lock())) return false;
    const uint64_t generation = board_->flash().generation();
    if (generation == saved_generation_) return true;
    // A periodic save that the system cut keeps its temporary file open until the process is gone.
    std::string why;
    const bool ok = Flash::save(config_.flash_file, board_->flash().bytes(), threads_ended ? ".exit" : "", &why);
    reportSave(ok, why);
    if (!ok) return false;
    saved_generation_ = generation;
    return true;
}

}  // namespace zyemu
