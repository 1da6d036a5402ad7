// The lock on a camera's flash file (ZYEMU_FLASH_DIR). Every process that shares the
// directory sees one device: the holder of <file>.lock alone uses and saves the flash; any
// other process is refused the camera's device files, as a camera held by another process
// refuses them, until the holder lets go.
#pragma once

#include <string>

namespace zyemu {

class FlashFileLock {
public:
    explicit FlashFileLock(std::string flash_file);
    ~FlashFileLock();
    FlashFileLock(const FlashFileLock &) = delete;
    FlashFileLock &operator=(const FlashFileLock &) = delete;

    // Takes the lock when it is free; true while held. Once taken, the temporary files of a
    // save that a killed holder left behind are removed, and the lock file names this process.
    bool take();
    bool held() const { return lock_ != nullptr; }
    void release();
    // After a take that failed: why, as "is held by process N" or "cannot be written (reason)".
    std::string whyNotTaken() const;

private:
    void removeLeftovers() const;
    void writeHolder(bool ours) const;

    std::string flash_file_;
    void *lock_ = nullptr;
};

}  // namespace zyemu
