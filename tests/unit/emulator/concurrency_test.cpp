// Requests from several threads on one device file, with an unplug among them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RawDevice.h"

namespace {

using Concurrency = RawDevice;

// Runs register requests and trace reads against one camera from several threads and checks that
// nothing is mixed up or lost. In the unplug test each loop pass ends in one of three counters, so
// the totals must add up to 8000. In the trace test one thread writes rising values while the main
// thread collects them in batches.
TEST_F(Concurrency, EveryRequestIsWholeAndUnplugStopsThemCleanly) {
    constexpr int kThreads = 4;
    constexpr int kRequests = 2000;
    std::atomic<int> done{0}, removed_errors{0}, other_errors{0}, torn{0};
    std::atomic<bool> unplugged{false};
    auto worker = [&](int t) {
        const uint32_t reg = 56 + static_cast<uint32_t>(t);  // plain storage of its own
        for (int i = 0; i < kRequests; ++i) {
            // The thread number fills the top byte and the pass number the rest: thread 2 at pass
            // 5 writes 0x02000005. A value from another thread or an earlier pass therefore cannot
            // compare equal.
            const uint32_t value = static_cast<uint32_t>(t) << 24 | static_cast<uint32_t>(i);
            uint32_t back = 0;
            bool ok = writeReg(reg, value) && readReg(reg, &back);
            if (ok) {
                if (back != value) ++torn;
                ++done;
            } else if (plat::getLastError() == plat::kErrorDeviceRemoved) {
                ++removed_errors;
                if (!unplugged) ++other_errors;  // a removal error before the unplug
            } else {
                ++other_errors;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    // Bounded: the unplug comes once a quarter of the work is done, or after 2 s.
    for (int i = 0; i < 2000 && done < kThreads * kRequests / 4; ++i) plat::sleepMs(1);
    // Set before the removal starts, so a worker that gets a removal error while the flag is still
    // false has found a real mistake.
    unplugged = true;
    ASSERT_EQ(zyemu_remove_camera(cam_), 0);
    for (auto &th : threads) th.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(other_errors.load(), 0);
    EXPECT_EQ(done + removed_errors, kThreads * kRequests);
    uint32_t v = 0;
    EXPECT_FALSE(readReg(40, &v));
}

TEST_F(Concurrency, TraceIsReadWhileRequestsRun) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < 20000 && !stop; ++i) writeReg(40, i);
    });
    std::vector<zyemu_access> seen;
    zyemu_access buf[256];
    for (int round = 0; round < 200; ++round) {
        uint32_t n = 0;
        ASSERT_EQ(zyemu_trace(cam_, buf, 256, &n), 0);
        seen.insert(seen.end(), buf, buf + n);
    }
    stop = true;
    writer.join();
    uint32_t n = 0;
    // The writer has ended, so reading until an empty batch collects what the 200 rounds left
    // behind.
    do {
        ASSERT_EQ(zyemu_trace(cam_, buf, 256, &n), 0);
        seen.insert(seen.end(), buf, buf + n);
    } while (n > 0);
    // Steps of exactly one show that no access was dropped, repeated or reordered between batches.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i].value, seen[i - 1].value + 1) << i;
}

}  // namespace
