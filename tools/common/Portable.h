// The few operating-system services the tools and the tests need, on POSIX
// systems and on Windows (MinGW-w64 or Visual C++). The library and the
// emulator use the platform layer instead.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace port {

#if defined(_WIN32)
constexpr const char *kNullDevice = "NUL";
constexpr char kPathSeparator = '\\';
#else
constexpr const char *kNullDevice = "/dev/null";
constexpr char kPathSeparator = '/';
#endif

// Memory aligned to `alignment` (a power of two); size need not be a multiple
// of it. Released with alignedFree only.
inline void *alignedAlloc(size_t alignment, size_t size) {
    size_t rounded = (size + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    return _aligned_malloc(rounded, alignment);
#else
    return std::aligned_alloc(alignment, rounded);
#endif
}
inline void alignedFree(void *p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

// True when the directory was made or already exists.
inline bool makeDir(const std::string &path) {
#if defined(_WIN32)
    if (_mkdir(path.c_str()) == 0) return true;
    struct _stat st;
    return _stat(path.c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
#else
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}
// Removes an empty directory.
inline bool removeDir(const std::string &path) {
#if defined(_WIN32)
    return _rmdir(path.c_str()) == 0;
#else
    return ::rmdir(path.c_str()) == 0;
#endif
}
inline bool fileExists(const std::string &path) {
#if defined(_WIN32)
    return _access(path.c_str(), 0) == 0;
#else
    return ::access(path.c_str(), F_OK) == 0;
#endif
}

inline long processId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<long>(::getpid());
#endif
}

// The directory for temporary files, without a trailing separator.
inline std::string tempRoot() {
#if defined(_WIN32)
    const char *names[] = {"TMP", "TEMP", "USERPROFILE"};
#else
    const char *names[] = {"TMPDIR"};
#endif
    for (const char *n : names) {
        const char *v = std::getenv(n);
        if (v != nullptr && *v != '\0') {
            std::string s(v);
            while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
            return s;
        }
    }
#if defined(_WIN32)
    return ".";
#else
    return "/tmp";
#endif
}

// Makes a new, empty directory of a unique name starting with prefix under the
// temporary directory; its path, or an empty string on failure.
inline std::string makeTempDir(const char *prefix) {
#if defined(_WIN32)
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path =
            tempRoot() + kPathSeparator + prefix + std::to_string(processId()) + "_" + std::to_string(counter++);
        if (_mkdir(path.c_str()) == 0) return path;
    }
    return std::string();
#else
    std::string tmpl = tempRoot() + "/" + prefix + "XXXXXX";
    if (::mkdtemp(&tmpl[0]) == nullptr) return std::string();
    return tmpl;
#endif
}

// Sets (or with unsetEnv removes) a variable of this process's environment,
// which child processes inherit.
inline bool setEnv(const char *name, const char *value) {
#if defined(_WIN32)
    return _putenv_s(name, value) == 0;
#else
    return ::setenv(name, value, 1) == 0;
#endif
}
inline bool unsetEnv(const char *name) {
#if defined(_WIN32)
    return _putenv_s(name, "") == 0;  // an empty value removes the variable
#else
    return ::unsetenv(name) == 0;
#endif
}

// Quotes one argument for the command interpreter of this system.
inline std::string shellQuote(const std::string &arg) {
#if defined(_WIN32)
    return "\"" + arg + "\"";
#else
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
#endif
}

// Runs a command line through the system's command interpreter and collects
// what it writes to standard output, with "\n" line ends (a Windows program
// writing text ends its lines with "\r\n"). Its exit code, or -1 when it
// could not be run or did not end normally.
inline int runCommand(const std::string &command, std::string *output) {
#if defined(_WIN32)
    // cmd.exe strips one pair of quotes around the whole line.
    FILE *p = _popen(("\"" + command + "\"").c_str(), "rb");
#else
    FILE *p = ::popen(command.c_str(), "r");
#endif
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
#if defined(_WIN32)
    size_t kept = 0;  // CRLF to LF in one pass
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') text[kept++] = text[i];
    text.resize(kept);
#endif
    if (output != nullptr) *output += text;
#if defined(_WIN32)
    return _pclose(p);
#else
    int status = ::pclose(p);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// File descriptors, for a tool that keeps its own standard output apart from what the libraries print.
inline int dupFd(int fd) {
#if defined(_WIN32)
    return _dup(fd);
#else
    return ::dup(fd);
#endif
}
// Makes `to` refer to what `from` refers to.
inline bool redirectFd(int from, int to) {
#if defined(_WIN32)
    return _dup2(from, to) == 0;
#else
    return ::dup2(from, to) == to;
#endif
}
inline int openNullForWriting() {
#if defined(_WIN32)
    return _open(kNullDevice, _O_WRONLY);
#else
    return ::open(kNullDevice, O_WRONLY);
#endif
}
inline void closeFd(int fd) {
#if defined(_WIN32)
    _close(fd);
#else
    ::close(fd);
#endif
}
inline FILE *openFdForWriting(int fd) {
#if defined(_WIN32)
    return _fdopen(fd, "wb");
#else
    return ::fdopen(fd, "w");
#endif
}
inline bool isTerminal(int fd) {
#if defined(_WIN32)
    return _isatty(fd) != 0;
#else
    return ::isatty(fd) != 0;
#endif
}

// Makes the bytes of the file at `path` reach the disk (written and closed before).
inline bool syncFile(const std::string &path) {
#if defined(_WIN32)
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(f) != 0;
    CloseHandle(f);
    return ok;
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

// Replaces `to` by `from` in one step, once `from`'s bytes reached the disk, and makes the rename
// reach it too: a power cut leaves the old file or the whole new one. Windows writes the rename
// through (MOVEFILE_WRITE_THROUGH); POSIX systems need the directory synced.
inline bool replaceFile(const std::string &from, const std::string &to) {
    if (!syncFile(from)) return false;
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    const size_t slash = to.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#endif
}

// The directory of the running program, with a trailing separator; empty when unknown.
inline std::string programDir() {
    std::string path;
#if defined(_WIN32)
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    if (n > 0 && n < MAX_PATH) path.assign(buf, n);
#else
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0 && static_cast<size_t>(n) < sizeof buf) path.assign(buf, static_cast<size_t>(n));
#endif
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Loads a shared library by its full path (on Windows its own dependencies are looked for in its
// directory first); it stays loaded. Null when it cannot, with the reason in *error.
inline void *loadLibrary(const std::string &path, std::string *error) {
#if defined(_WIN32)
    HMODULE m = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (m == nullptr && error != nullptr) *error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(m);
#else
    void *m = ::dlopen(path.c_str(), RTLD_NOW);
    if (m == nullptr && error != nullptr) *error = ::dlerror();
    return m;
#endif
}
// A function of a library loadLibrary loaded, as type F; null when it has none of that name.
template <typename F>
F findSymbol(void *library, const char *name) {
#if defined(_WIN32)
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    return reinterpret_cast<F>(::dlsym(library, name));
#endif
}

}  // namespace port
