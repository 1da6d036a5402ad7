// Host files for the emulator's flash persistence: POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../Platform.h"

namespace plat {

uint32_t processId() { return static_cast<uint32_t>(::getpid()); }

// Truncates the file in place, so a failure midway can leave it cut short; true means every byte
// was written and fsync and close succeeded.
bool writeFileDurably(const char *path, const void *bytes, size_t size) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto *p = static_cast<const uint8_t *>(bytes);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take fewer bytes than asked: after 4096 of 10000, the next round writes 5904
        // from the advanced p.
        p += n;
        size -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// An existing `to` is replaced atomically; the rename fails across filesystems.
bool replaceFile(const char *from, const char *to) { return std::rename(from, to) == 0; }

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
