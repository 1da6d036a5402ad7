// Helpers shared by the platform tests.
#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Platform.h"

namespace plattest {

// Polls the condition every millisecond, up to about ten seconds.
inline bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 10000; ++i) {
        if (cond()) return true;
        plat::sleepMs(1);
    }
    return cond();
}

// Closes a handle at the end of a scope.
struct Owned {
    explicit Owned(plat::Handle h = nullptr) : h(h) {}
    ~Owned() {
        if (plat::isValid(h)) plat::closeHandle(h);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    plat::Handle get() const { return h; }
    plat::Handle release() {
        plat::Handle r = h;
        h = nullptr;
        return r;
    }
    plat::Handle h;
};

}  // namespace plattest
