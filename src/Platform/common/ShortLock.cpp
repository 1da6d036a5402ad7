// Where takers of a short lock sleep: a few buckets shared by all locks.
#include "../ShortLock.h"

#include <condition_variable>
#include <mutex>

namespace plat {
namespace {

struct Bucket {
    std::mutex m;
    std::condition_variable cv;
};

constexpr size_t kBuckets = 64;

Bucket &bucketOf(const void *lock) {
    static Bucket *buckets = new Bucket[kBuckets];  // never destroyed: detached threads may outlive main
    return buckets[(reinterpret_cast<uintptr_t>(lock) / 64) % kBuckets];
}

}  // namespace

void shortLockSleep(std::atomic<uint32_t> &state) {
    Bucket &b = bucketOf(&state);
    std::unique_lock<std::mutex> lk(b.m);
    // Marked as having sleepers before the sleep, under the bucket's lock, so
    // the unlock that follows wakes it.
    while (state.exchange(ShortLock::kSleepers, std::memory_order_acquire) != ShortLock::kFree) b.cv.wait(lk);
}

void shortLockWake(const std::atomic<uint32_t> &state) {
    Bucket &b = bucketOf(&state);
    std::lock_guard<std::mutex> g(b.m);
    b.cv.notify_all();
}

}  // namespace plat
