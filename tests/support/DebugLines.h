// Collects the lines of the debugger output channel while it is alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zyemu.h"

// The destructor sets the listener to null and does not put an earlier one back, so keep one
// instance alive at a time.
class DebugLines {
public:
    DebugLines() { zyemu_set_debug_listener(&DebugLines::onLine, this); }
    ~DebugLines() { zyemu_set_debug_listener(nullptr, nullptr); }
    // The listener was given the address of this object, which a copy would not share.
    DebugLines(const DebugLines &) = delete;
    DebugLines &operator=(const DebugLines &) = delete;

    // The library's lines; the board's refusals ("zyemu ..." lines) come apart.
    std::vector<std::string> lines() const { return select(false); }
    std::vector<std::string> boardLines() const { return select(true); }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Searches both kinds of lines, the board's included.
    bool contains(const std::string &text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string &l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::vector<std::string> select(bool board) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const std::string &l : lines_)
            if ((l.rfind("zyemu ", 0) == 0) == board) out.push_back(l);
        return out;
    }
    // The lock lets a line arrive on another thread while a test reads.
    static void onLine(void *ctx, const char *line) {
        auto *self = static_cast<DebugLines *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
