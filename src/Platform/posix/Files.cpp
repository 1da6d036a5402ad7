// Host files for the emulator's flash persistence: POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "../Platform.h"

namespace plat {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

namespace {
std::atomic<size_t> g_write_limit{0};
}

void limitFileWritesForTesting(size_t bytes) { g_write_limit.store(bytes); }

bool writeFileDurably(const char *path, const void *bytes, size_t size) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto *p = static_cast<const uint8_t *>(bytes);
    const size_t limit = g_write_limit.load();
    size_t room = limit == 0 || limit > size ? size : limit;
    int error = 0;
    while (size > 0 && error == 0) {
        if (room == 0) {
            error = ENOSPC;
            break;
        }
        ssize_t n = ::write(fd, p, room);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        p += n;
        size -= static_cast<size_t>(n);
        room -= static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    errno = error;
    return error == 0;
}

// The rename reaches the disk only with its directory.
bool replaceFile(const char *from, const char *to) {
    if (std::rename(from, to) != 0) return false;
    const char *slash = std::strrchr(to, '/');
    const std::string dir = slash == nullptr ? "." : slash == to ? "/" : std::string(to, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool listDirectory(const char *dir, void (*fn)(void *ctx, const char *name), void *ctx) {
    DIR *d = ::opendir(dir);
    if (!d) return false;
    while (const dirent *e = ::readdir(d)) {
        // The name belongs to the directory stream, so fn must copy it to keep it.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) fn(ctx, e->d_name);
    }
    ::closedir(d);
    return true;
}

// flock: held per open file, so a second open in this process is refused as well.
void *lockFile(const char *path) {
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    // With LOCK_NB a lock held elsewhere fails at once instead of blocking.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return nullptr;
    }
    // A heap copy keeps descriptor 0 distinct from the nullptr of a failure; unlockFile frees it.
    return new int(fd);
}

void unlockFile(void *lock) {
    if (!lock) return;
    int *fd = static_cast<int *>(lock);
    ::close(*fd);  // releases the lock
    delete fd;
}

}  // namespace plat
