#include "Console.h"

#include <cstdio>
#include <mutex>

#include "Portable.h"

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
    saved = port::dupFd(1);
    if (saved >= 0 && !port::redirectFd(2, 1)) {
        port::closeFd(saved);
        saved = -1;
    }
}

ConsoleGuard::~ConsoleGuard() {
    std::lock_guard<std::mutex> g(lock);
    if (--guards > 0) return;
    std::fflush(stdout);
    if (saved >= 0) {
        port::redirectFd(saved, 1);
        port::closeFd(saved);
        saved = -1;
    }
}

}  // namespace zypy
