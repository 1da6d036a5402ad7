#include "CameraSession.h"

#include <algorithm>
#include <cstdlib>

#include "zyclient/Error.h"
#include "zyclient/Unpack.h"

namespace zyserve {
namespace {

// Settings that change the size of a frame: a running stream is restarted around them.
bool changesGeometry(const std::string &name) {
    return name == "width" || name == "height" || name == "offsetX" || name == "offsetY" || name == "output_mode" ||
           name == "user_set_load";
}

// Few buffers: when the loop falls behind, the frames waiting in them are what the viewers see next,
// so more buffers would only show older pictures.
constexpr uint32_t kBuffers = 4;

const int kHeaderSelectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31};

// "43414D30" as the four characters it holds ("CAM0"). The page shows a name, so an empty or
// unprintable one stays in hexadecimal.
std::string shownUserId(const std::string &hex) {
    const std::string text = zy::userIdText(static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u <= 0x7E;
    });
    return text.empty() || !printable ? hex : text;
}

// Turns a thrown zy::Error into its status number, so callers can return it; other exceptions pass
// through.
template <class F>
uint32_t guarded(F &&f) {
    try {
        f();
        return ZY_STATUS_OK;
    } catch (const zy::Error &e) {
        return e.status();
    }
}

}  // namespace

CameraSession::CameraSession(zy::Device device) : device_(std::move(device)) {
    zy::check(device_.readText("device_serial_number", &identity_.serial), "device_serial_number");
    std::string hex;
    zy::check(device_.readText("device_user_id", &hex), "device_user_id");
    identity_.user_id = shownUserId(hex);
    // Serial number and user ID are required and throw above; a camera without a readable model
    // name is still accepted, with an empty one.
    if (device_.readText("device_model_name", &identity_.model) != ZY_STATUS_OK) identity_.model.clear();
    // A camera reports a lens by answering the identification that enabling lens control sends.
    identity_.lens = guarded([&] { device_.set("lc_enable", zy::Value{int64_t{1}}); }) == ZY_STATUS_OK;
}

// The thread is joined first, so nothing publishes any more when the hub closes and wakes its
// waiting readers.
CameraSession::~CameraSession() {
    stop();
    hub_.close();
}

uint32_t CameraSession::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    return startLocked();
}

void CameraSession::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked();
}

// A loop that ended on an error leaves stream_ set, so the status has to be looked at as well. In
// that state start() returns at once; stop() has to come first to begin anew.
bool CameraSession::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_ != nullptr && loop_status_.load() == ZY_STATUS_OK;
}

uint32_t CameraSession::startLocked() {
    if (stream_ != nullptr) return ZY_STATUS_OK;
    std::unique_ptr<zy::Stream> s;
    uint32_t status = guarded([&] {
        s = std::make_unique<zy::Stream>(device_, zy::StreamOptions{kBuffers, 0});
        s->start();
    });
    if (status != ZY_STATUS_OK) return status;
    // The window for headers without one; a change of it restarts the stream.
    if (guarded([&] { window_ = device_.geometry(); }) != ZY_STATUS_OK) window_ = zy::Geometry{};
    loop_status_ = ZY_STATUS_OK;
    stopping_ = false;
    stream_ = std::move(s);
    thread_ = std::thread(&CameraSession::capture, this, stream_.get());
    return ZY_STATUS_OK;
}

void CameraSession::stopLocked() {
    if (stream_ == nullptr) return;
    // The flag goes up before kill(), so an error that next() returns because of it is not
    // recorded as a failure. The join comes before close() and reset(), as capture still uses the
    // raw pointer until it returns.
    stopping_ = true;
    stream_->kill();
    thread_.join();
    stream_->close();
    stream_.reset();
}

void CameraSession::capture(zy::Stream *stream) {
    while (!stopping_) {
        zy::Frame f;
        const uint32_t status = stream->next(f, 500);
        if (status == ZY_STATUS_TIMEOUT) continue;
        if (status != ZY_STATUS_OK) {
            if (!stopping_) loop_status_ = status;
            return;
        }
        bool full = false;
        if (!f.complete() || !hub_.wanted(&full)) {
            hub_.skip();
            continue;
        }
        if (std::shared_ptr<Picture> p = picture(f, full)) hub_.publish(std::move(p));
    }
}

std::shared_ptr<Picture> CameraSession::picture(const zy::Frame &f, bool full) {
    const zy::FrameHeader &h = f.header();
    // A header without window words (the full frame, before a window was set) takes the stream's.
    const bool windowless = h.width == 0 || h.height == 0;
    const uint32_t width = windowless ? window_.width : h.width, height = windowless ? window_.height : h.height;
    const PackedImage img{f.payload(), f.payloadSize(), h.bits_per_pixel, width, height};
    auto p = std::make_shared<Picture>();
    p->pool = pool_;
    p->frame_number = h.number;
    p->frame_width = width;
    p->frame_height = height;
    p->bits = h.bits_per_pixel;
    p->lost = h.lost;
    p->underrun = h.underrun;
    p->step = previewStep(width, PreviewOptions{}.max_width);
    p->samples = pool_->samples();
    if (!decimate(img, p->step, &p->samples, &p->width, &p->height)) return nullptr;
    if (full && p->step > 1) {
        p->packed = pool_->bytes();
        p->packed.assign(img.data, img.data + zy::packedBytes(static_cast<size_t>(width) * height, img.bits));
    }
    const uint32_t status = guarded([&] {
        for (int sel : kHeaderSelectors) {
            uint32_t v = f.meta(sel);
            if (windowless && sel == ZY_META_WIDTH) v = width;
            if (windowless && sel == ZY_META_HEIGHT) v = height;
            p->header.emplace_back(sel, v);
        }
    });
    return status == ZY_STATUS_OK ? p : nullptr;
}

uint32_t CameraSession::get(const std::string &name, ParamValue *out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return guarded([&] { *out = device_.get(name); });
}

uint32_t CameraSession::set(const std::string &name, const ParamValue &value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Decided before stopLocked, which clears stream_; a stopped camera is not started by a
    // setting.
    const bool restart = stream_ != nullptr && changesGeometry(name);
    if (restart) stopLocked();
    const uint32_t status = guarded([&] { device_.set(name, value); });
    if (restart) {
        // The stream is restarted even when the setting failed. That failure is then the one
        // returned; a restart error shows only after a successful setting.
        const uint32_t again = startLocked();
        if (status == ZY_STATUS_OK && again != ZY_STATUS_OK) return again;
    }
    return status;
}

}  // namespace zyserve
