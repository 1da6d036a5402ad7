/*
 * Guards a flash file with a separate lock file beside it and clears out what interrupted saves
 * left there. Construction only stores the path; take() acquires the lock and may be called
 * repeatedly, and the destructor lets it go.
 */
#include "board/FlashFile.h"

#include <cstdio>
#include <vector>

#include "Platform/Platform.h"

namespace zyemu {

FlashFileLock::FlashFileLock(std::string flash_file) : flash_file_(std::move(flash_file)) {}

FlashFileLock::~FlashFileLock() { release(); }

bool FlashFileLock::take() {
    if (lock_ == nullptr) {
        lock_ = plat::lockFile((flash_file_ + ".lock").c_str());
        // Runs only when the lock has just been gained, before this holder can have a save of its
        // own in progress.
        if (lock_ != nullptr) removeLeftovers();
    }
    return held();
}

void FlashFileLock::release() {
    plat::unlockFile(lock_);
    lock_ = nullptr;
}

// Only the lock holder saves, so every "<file>.tmp.<pid>" is a dead holder's.
void FlashFileLock::removeLeftovers() const {
    const size_t cut = flash_file_.find_last_of("/\\");
    const std::string dir = cut == std::string::npos ? "." : flash_file_.substr(0, cut);
    struct Found {
        std::string prefix;
        std::vector<std::string> names;
    } found{(cut == std::string::npos ? flash_file_ : flash_file_.substr(cut + 1)) + ".tmp.", {}};
    plat::listDirectory(
        dir.c_str(),
        [](void *ctx, const char *name) {
            auto *f = static_cast<Found *>(ctx);
            if (std::string(name).compare(0, f->prefix.size(), f->prefix) == 0) f->names.emplace_back(name);
        },
        &found);
    // Names are collected first and removed afterwards, so the directory does not change while it
    // is being listed.
    for (const std::string &name : found.names) std::remove((dir + "/" + name).c_str());
}

}  // namespace zyemu
