// Collects the lines of the debugger output channel while it is alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zyemu.h"

class DebugLines {
public:
    DebugLines() { zyemu_set_debug_listener(&DebugLines::onLine, this); }
    ~DebugLines() { zyemu_set_debug_listener(nullptr, nullptr); }
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    bool contains(const std::string &text) const {
        for (const std::string &l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    static void onLine(void *ctx, const char *line) {
        auto *self = static_cast<DebugLines *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
