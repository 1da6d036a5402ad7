// One camera plugged into the emulated machine: its board, and what the driver
// keeps for it (open files, exclusive hold, injected faults, the handed-over
// event) plus the persistence of its flash.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Config.h"
#include "board/Board.h"
#include "board/FlashFile.h"

namespace zyemu {

class Camera {
public:
    // real_time: whether board time runs by itself (then the board's own
    // thread does its timed work) or moves only when advanced (step mode).
    // flash_lock: the lock on cfg.flash_file (none without a file), held or not.
    Camera(int id, const CameraConfig &cfg, Flash flash, Board::TimeSource time, std::function<bool()> real_time,
           std::unique_ptr<FlashFileLock> flash_lock = nullptr);
    ~Camera();

    int id() const { return id_; }
    const std::string &path() const { return path_; }
    const CameraConfig &config() const { return config_; }
    Board &board() { return *board_; }

    bool plugged() const;
    // Unplugged: every request fails from now on; the flash is saved.
    void unplug();

    // Device files. Refused (error 32) while another process holds it, or holds its flash file.
    bool openFile(uint32_t *error);
    void closeFile();
    // -5 (ZYEMU_ERR_STATE) when a device file is open already.
    int holdExclusive(bool held);

    // Injected failures: of the requests with `code` (0: any), the next `after`
    // pass and the `count` after them fail.
    void failRequests(uint32_t code, uint32_t after, uint32_t count);
    bool takeInjectedFailure(uint32_t code);

    // The event the library handed over, used with the board lock held.
    // owner: the driver file that sent it; armed once the event source is set up.
    void setEvent(const void *owner, void *event);
    void armEvent(const void *owner);
    // Forgets the event when owner handed it over (nullptr: whoever did).
    void forgetEvent(const void *owner);
    void *event() const { return event_; }

    // Writes the flash to its file when it changed since the last save.
    // idle_us: only when the last change is at least that old (wall time); such a save that
    // failed is tried again after a new change or kSaveRetryUs.
    // 0 when saved or nothing to do, -4 (ZYEMU_ERR_IO) when the write failed (said on standard
    // error once per run of failures; the file keeps the image saved before).
    int persistFlash(uint64_t idle_us = 0);
    // The same without waiting for a lock (false when one was held): at process
    // exit the thread that held it may be gone.
    bool persistFlashAtExit(bool threads_ended);

private:
    void signal(bool pending);
    // The board's own thread: frames on time, as hardware makes them beside the host.
    void runBoard();
    void stopBoard();
    // Takes the flash file's lock if this process has not got it, and then loads the flash
    // the last holder saved. false while another process holds it.
    bool ownFlashFile();
    // Says on standard error that a save failed, or succeeded again after failures.
    void reportSave(bool ok, const std::string &why);

    const int id_;
    const CameraConfig config_;
    const std::string path_;
    std::unique_ptr<Board> board_;
    const std::function<bool()> real_time_;
    std::thread board_thread_;
    bool board_stop_ = false;  // board lock

    mutable std::mutex mutex_;  // guards what follows up to the event slot
    // Changed under mutex_; atomic so that a request looks without the lock.
    std::atomic<bool> plugged_{true};
    bool held_ = false;
    int open_files_ = 0;
    uint32_t fail_code_ = 0;
    uint32_t fail_after_ = 0;
    std::atomic<uint32_t> fail_count_{0};

    // Event slot: guarded by the board lock.
    const void *event_owner_ = nullptr;
    void *event_ = nullptr;
    bool event_armed_ = false;
    bool event_set_ = false;  // this driver set it and has not reset it since

    // Persistence: saving_ serialises writers and guards the lock; the rest under the board lock.
    std::mutex saving_;
    std::unique_ptr<FlashFileLock> flash_lock_;
    std::string refused_why_;  // why the lock was last not had, as said on standard error
    uint64_t saved_generation_ = 0;
    uint64_t seen_generation_ = 0;
    uint64_t changed_at_us_ = 0;
    bool save_failing_ = false;  // saving_
    uint64_t failed_generation_ = 0;
    uint64_t failed_at_us_ = 0;
};

}  // namespace zyemu
