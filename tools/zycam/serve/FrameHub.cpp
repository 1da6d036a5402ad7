/*
 * Hands pictures from a producer to many readers under one mutex, and recycles their memory. A
 * frame advances the sequence number whether it is pictured or skipped, so comparing a picture's
 * seq with the count tells whether frames have passed since. Readers sleep on a condition variable
 * until a newer seq appears or the hub closes. Requests leave deadlines that the producer can
 * check before it spends work on a frame. Histogram and JPEG are made outside the hub's mutex, by
 * the first reader that asks.
 */
#include "FrameHub.h"

#include <algorithm>

namespace zyserve {
namespace {

using Clock = std::chrono::steady_clock;

// How long a request's wish for pictures lasts: a page polling its status or a zoomed view
// asks again well within it.
constexpr std::chrono::milliseconds kWantPreview{1500};
constexpr std::chrono::milliseconds kWantFull{2500};

template <class T>
std::vector<T> takeFrom(std::mutex &m, std::vector<std::vector<T>> &kept) {
    std::lock_guard<std::mutex> lock(m);
    if (kept.empty()) return {};
    // The vector keeps its old size and contents, so the taker has to resize it and overwrite
    // whatever it will read.
    std::vector<T> v = std::move(kept.back());
    kept.pop_back();
    return v;
}

template <class T>
void giveTo(std::mutex &m, std::vector<std::vector<T>> &kept, std::vector<T> v, size_t most) {
    // A vector without memory would use up a place and save no allocation later.
    if (v.capacity() == 0) return;
    std::lock_guard<std::mutex> lock(m);
    if (kept.size() < most) kept.push_back(std::move(v));
}

}  // namespace

std::vector<uint16_t> BufferPool::samples() { return takeFrom(mutex_, samples_); }
std::vector<uint8_t> BufferPool::bytes() { return takeFrom(mutex_, bytes_); }
void BufferPool::give(std::vector<uint16_t> v) { giveTo(mutex_, samples_, std::move(v), kKept); }
void BufferPool::give(std::vector<uint8_t> v) { giveTo(mutex_, bytes_, std::move(v), kKept); }

Picture::~Picture() {
    if (pool) {
        pool->give(std::move(samples));
        pool->give(std::move(packed));
    }
    --live_;
}

bool Picture::window(uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::vector<uint16_t> *out) const {
    out->resize(static_cast<size_t>(w) * h);
    if (!packed.empty())
        return unpackWindow(PackedImage{packed.data(), packed.size(), bits, fullWidth(), fullHeight()}, x, y, w, h,
                            out->data());
    // Decimated samples cannot serve a full-resolution window. Testing x first keeps width - x
    // from wrapping, and x + w is not formed because it could overflow 32 bits.
    if (step != 1 || w == 0 || h == 0 || x >= width || y >= height || w > width - x || h > height - y) return false;
    for (uint32_t r = 0; r < h; ++r) {
        const uint16_t *src = samples.data() + static_cast<size_t>(y + r) * width + x;
        std::copy(src, src + w, out->data() + static_cast<size_t>(r) * w);
    }
    return true;
}

const Histogram &Picture::histogram() const {
    // If the computation throws, call_once leaves the flag unset and the next caller tries again.
    std::call_once(histogram_.flag, [this] { histogram_.value = zyserve::histogram(view()); });
    return histogram_.value;
}

std::shared_ptr<const std::string> Picture::preview(bool auto_contrast) const {
    Once<std::shared_ptr<const std::string>> &slot = preview_[auto_contrast ? 1 : 0];
    std::call_once(slot.flag, [&] {
        PreviewOptions o;
        o.auto_contrast = auto_contrast;
        slot.value = std::make_shared<const std::string>(encodeJpeg(view(), histogram(), o));
    });
    return slot.value;
}

// The caller holds mutex_. About two seconds of arrivals are kept, but at least two once there are
// two, so a slow camera still has an interval to measure.
void FrameHub::countLocked(Clock::time_point now) {
    ++seq_;
    arrivals_.push_back(now);
    while (arrivals_.size() > 2 && now - arrivals_.front() > std::chrono::seconds(2)) arrivals_.pop_front();
}

void FrameHub::publish(std::shared_ptr<Picture> p) {
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        countLocked(now);
        // Set before the picture is shared, because readers use it without the lock afterwards.
        p->seq = seq_;
        latest_ = std::move(p);
    }
    changed_.notify_all();
}

// Wakes nobody: latest_ stays as it was, and its seq now lags behind published().
void FrameHub::skip() {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    countLocked(now);
}

std::shared_ptr<const Picture> FrameHub::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::shared_ptr<const Picture> FrameHub::waitNewer(uint64_t seq, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_ || (latest_ && latest_->seq > seq); });
    if (closed_ || !latest_ || latest_->seq <= seq) return nullptr;
    return latest_;
}

double FrameHub::fps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (arrivals_.size() < 2) return 0.0;
    const auto now = Clock::now();
    // A camera that stopped shows 0, not the rate it had.
    if (now - arrivals_.back() > std::chrono::seconds(2)) return 0.0;
    const double span = std::chrono::duration<double>(arrivals_.back() - arrivals_.front()).count();
    // 61 arrivals spread over 2 s make 60 intervals, so 30 fps.
    return span > 0 ? static_cast<double>(arrivals_.size() - 1) / span : 0.0;
}

uint64_t FrameHub::published() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seq_;
}

void FrameHub::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void FrameHub::want(bool full) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    // The clock is read before the lock, so a thread that gets the lock late must not pull the
    // deadline back.
    preview_until_ = std::max(preview_until_, now + kWantPreview);
    if (full) full_until_ = std::max(full_until_, now + kWantFull);
}

bool FrameHub::wanted(bool *full) const {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    *full = now < full_until_;
    return viewers_ > 0 || *full || now < preview_until_;
}

bool FrameHub::joinViewer(uint32_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Test and count share one lock, so two joins cannot both take the last slot.
    if (viewers_ >= limit) return false;
    ++viewers_;
    return true;
}

void FrameHub::leaveViewer() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (viewers_ > 0) --viewers_;
}

uint32_t FrameHub::viewers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return viewers_;
}

}  // namespace zyserve
