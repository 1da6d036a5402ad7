#include "board/FlashFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Platform/Platform.h"

namespace zyemu {

FlashFileLock::FlashFileLock(std::string flash_file) : flash_file_(std::move(flash_file)) {}

FlashFileLock::~FlashFileLock() { release(); }

namespace {
// The holder's process id sits in the lock file from this byte on: Windows locks byte 0 itself.
constexpr long kHolderAt = 8;
// Ten digits fit the largest 32-bit id, 4294967295. The fixed width makes each write cover the
// last one: id 42 goes out as eight spaces and "42".
constexpr int kHolderDigits = 10;
}  // namespace

bool FlashFileLock::take() {
    if (lock_ == nullptr) {
        lock_ = plat::lockFile((flash_file_ + ".lock").c_str());
        if (lock_ != nullptr) {
            removeLeftovers();
            writeHolder(true);
        }
    }
    return held();
}

void FlashFileLock::release() {
    // Blanked while the lock is still held; after unlocking, this could wipe the next holder's id.
    if (lock_ != nullptr) writeHolder(false);
    plat::unlockFile(lock_);
    lock_ = nullptr;
}

void FlashFileLock::writeHolder(bool ours) const {
    FILE *f = std::fopen((flash_file_ + ".lock").c_str(), "r+b");
    if (f == nullptr) return;
    char text[kHolderDigits + 2];
    if (ours)
        std::snprintf(text, sizeof text, "%*u\n", kHolderDigits, plat::processId());
    else
        std::snprintf(text, sizeof text, "%*s\n", kHolderDigits, "");
    if (std::fseek(f, kHolderAt, SEEK_SET) == 0) std::fputs(text, f);
    std::fclose(f);
}

std::string FlashFileLock::whyNotTaken() const {
    const std::string lock = flash_file_ + ".lock";
    errno = 0;
    FILE *f = std::fopen(lock.c_str(), "r+b");
    // Append mode creates a missing file and never truncates an existing one.
    if (f == nullptr) f = std::fopen(lock.c_str(), "ab");
    if (f == nullptr) {
        const int error = errno;
        return "cannot be written (" + lock + (error ? ": " + std::string(std::strerror(error)) : "") + ")";
    }
    unsigned long pid = 0;
    // A blanked field makes fscanf match nothing, so the holder stays unnamed.
    const bool named = std::fseek(f, kHolderAt, SEEK_SET) == 0 && std::fscanf(f, "%lu", &pid) == 1 && pid != 0;
    std::fclose(f);
    return named ? "is held by process " + std::to_string(pid) : "is held by another process";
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
    // Removal waits until the listing is done, so the directory does not change while it is being
    // read.
    for (const std::string &name : found.names) std::remove((dir + "/" + name).c_str());
}

}  // namespace zyemu
