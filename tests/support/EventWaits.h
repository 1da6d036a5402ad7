// Knowing that other threads are blocked in an event data wait, instead of sleeping and hoping.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "Platform/Platform.h"

// True once `n` threads are blocked in an event data wait, false after bound_ms. An event data
// wait (zyEventGetData) is on three objects at once, the event's data, kill and end events;
// nothing else in a test process waits on as many.
inline bool eventWaitsReach(uint32_t n, uint32_t bound_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (plat::waitsForTesting(3) < n) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
