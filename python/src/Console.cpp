#include "Console.h"

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <io.h>
#define zy_dup _dup
#define zy_dup2 _dup2
#define zy_close _close
#else
#include <unistd.h>
#define zy_dup dup
#define zy_dup2 dup2
#define zy_close close
#endif

namespace zypy {
namespace {

// Guards nest and overlap across threads: the first one redirects, the last one restores.
std::mutex lock;
int guards = 0;
int saved = -1;

}  // namespace

ConsoleGuard::ConsoleGuard() {
    std::lock_guard<std::mutex> g(lock);
    if (guards++ > 0) return;
    std::fflush(stdout);
    saved = zy_dup(1);
    if (saved >= 0) zy_dup2(2, 1);
}

ConsoleGuard::~ConsoleGuard() {
    std::lock_guard<std::mutex> g(lock);
    if (--guards > 0) return;
    std::fflush(stdout);
    if (saved >= 0) {
        zy_dup2(saved, 1);
        zy_close(saved);
        saved = -1;
    }
}

}  // namespace zypy
