// Host files for the emulator's flash persistence: Win32 calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "../Platform.h"

namespace plat {

// Gives the emulator's flash files their system calls: write a whole file and flush it, move one
// file over another, list a directory, and hold a lock on a file. Failure is a false or null
// result, and each function but lockFile closes the handles it opened; lockFile's handle is the
// lock itself and goes back through unlockFile.
uint32_t processId() { return static_cast<uint32_t>(::GetCurrentProcessId()); }

namespace {
std::atomic<size_t> g_write_limit{0};
}

void limitFileWritesForTesting(size_t bytes) { g_write_limit.store(bytes); }

bool writeFileDurably(const char *path, const void *bytes, size_t size) {
    HANDLE f = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const auto *p = static_cast<const uint8_t *>(bytes);
    bool ok = true;
    const size_t limit = g_write_limit.load();
    size_t room = limit == 0 || limit > size ? size : limit;
    while (ok && size > 0) {
        if (room == 0) {
            ok = false;  // as on a full disk
            errno = ENOSPC;
            break;
        }
        DWORD chunk = room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room);
        DWORD written = 0;
        ok = ::WriteFile(f, p, chunk, &written, nullptr) != 0 && written > 0;
        p += written;
        size -= written;
        room -= written;
    }
    if (ok && !::FlushFileBuffers(f)) ok = false;
    if (!::CloseHandle(f)) ok = false;
    return ok;
}

bool replaceFile(const char *from, const char *to) {
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool listDirectory(const char *dir, void (*fn)(void *ctx, const char *name), void *ctx) {
    WIN32_FIND_DATAA data;
    HANDLE h = ::FindFirstFileA((std::string(dir) + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0) fn(ctx, data.cFileName);
    } while (::FindNextFileA(h, &data));
    ::FindClose(h);
    return true;
}

void *lockFile(const char *path) {
    // Sharing is allowed so that a second opener gets as far as LockFileEx, which then fails at
    // once instead of waiting.
    HANDLE f = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    if (!::LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        ::CloseHandle(f);
        return nullptr;
    }
    return f;
}

void unlockFile(void *lock) {
    if (!lock) return;
    ::CloseHandle(static_cast<HANDLE>(lock));  // releases the lock
}

}  // namespace plat
