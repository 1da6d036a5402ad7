/*
 * Passes the newest picture from one capture loop to many readers, who get shared pointers and may
 * keep a picture after a newer one replaces it. A Picture computes its histogram and previews on
 * first use and keeps them, so viewers share one encoding. That work runs outside the hub's
 * mutex_, which guards only the hub's own state.
 */
#include "FrameHub.h"

namespace zyserve {

const Histogram &Picture::histogram() const {
    std::call_once(histogram_.flag, [this] { histogram_.value = zyserve::histogram(view()); });
    return histogram_.value;
}

std::shared_ptr<const std::string> Picture::preview(bool auto_contrast) const {
    Once<std::shared_ptr<const std::string>> &slot = preview_[auto_contrast ? 1 : 0];
    // Concurrent callers wait here for the first one's result. histogram() has its own flag, so
    // the nested call cannot block on this one.
    std::call_once(slot.flag, [&] {
        PreviewOptions o;
        o.auto_contrast = auto_contrast;
        slot.value = std::make_shared<const std::string>(encodeJpeg(view(), histogram(), o));
    });
    return slot.value;
}

void FrameHub::publish(std::shared_ptr<Picture> p) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Numbered under the lock before readers can reach it, since waitNewer compares this
        // number.
        p->seq = ++seq_;
        latest_ = std::move(p);
        arrivals_.push_back(now);
        while (arrivals_.size() > 2 && now - arrivals_.front() > std::chrono::seconds(2)) arrivals_.pop_front();
    }
    changed_.notify_all();
}

std::shared_ptr<const Picture> FrameHub::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::shared_ptr<const Picture> FrameHub::waitNewer(uint64_t seq, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ends on a newer picture, on close() or at the timeout, so the outcome is tested again below;
    // a closed hub gives null even if a newer picture exists.
    changed_.wait_for(lock, timeout, [&] { return closed_ || (latest_ && latest_->seq > seq); });
    if (closed_ || !latest_ || latest_->seq <= seq) return nullptr;
    return latest_;
}

double FrameHub::fps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (arrivals_.size() < 2) return 0.0;
    const auto now = std::chrono::steady_clock::now();
    // A camera that stopped shows 0, not the rate it had.
    if (now - arrivals_.back() > std::chrono::seconds(2)) return 0.0;
    const double span = std::chrono::duration<double>(arrivals_.back() - arrivals_.front()).count();
    // Counts intervals, not arrivals: 21 arrivals spanning 2 seconds make 20 / 2 = 10.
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

// Each true result takes a place that has to be given back with leaveViewer(); a refusal takes
// none.
bool FrameHub::joinViewer(uint32_t limit) {
    std::lock_guard<std::mutex> lock(mutex_);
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
