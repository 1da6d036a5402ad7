#include "Streamer.h"

#include <cstdio>
#include <vector>

#include "Convert.h"
#include "Gev.h"
#include "zyclient/Error.h"

namespace gev {

namespace {

// Block ID 0 is not a block: the 16-bit IDs go 1 .. 65535, 1 ...
uint16_t advance(uint16_t id, uint64_t by) {
    uint64_t v = (id == 0 ? 0 : id - 1u) + by;
    return static_cast<uint16_t>(v % 65535u + 1u);
}

}  // namespace

uint16_t Streamer::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return kSuccess;
    if (space_ == nullptr || channel_ == nullptr) return kError;
    StreamTarget target = channel_->target();
    if (target.address == 0 || target.port == 0) return kWrongConfig;
    uint32_t format = space_->pixelFormat();
    uint32_t width = 0, height = 0;
    try {
        zy::Geometry g = device_.geometry();
        width = g.width;
        height = g.height;
        stream_ = zy::Stream(device_, {8, 0});
        stream_.start();
    } catch (const zy::Error &e) {
        std::fprintf(stderr, "zygev: the stream cannot start: %s\n", e.what());
        stream_.close();
        return kBusy;
    }
    blocks_ = 0;
    lost_ = 0;
    block_ = 0;
    stopping_ = false;
    running_ = true;
    thread_ = std::thread(&Streamer::run, this, target, format, width, height);
    return kSuccess;
}

void Streamer::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    stopping_ = true;
    stream_.kill();
    thread_.join();
    stream_.close();
    sender_.clear();
    running_ = false;
}

void Streamer::run(StreamTarget target, uint32_t format, uint32_t width, uint32_t height) {
    std::vector<uint16_t> scratch;
    uint32_t last_number = 0;
    uint64_t last_stamp = 0;
    while (!stopping_) {
        zy::Frame f;
        uint32_t st = stream_.next(f, 200);
        if (st == ZY_STATUS_TIMEOUT) continue;
        if (st != ZY_STATUS_OK) break;
        f.setWindow(width, height);
        const zy::FrameHeader &h = f.header();
        // Frames the camera lost (no buffer queued in time) leave their block IDs out.
        uint64_t step = last_number != 0 && h.number > last_number ? h.number - last_number : 1;
        last_number = h.number;
        if (step > 1) lost_ += step - 1;
        block_ = advance(block_, step);
        uint64_t bytes = imageBytes(h.width, h.height, format);
        std::shared_ptr<Payload> p = sender_.take(static_cast<size_t>(bytes));
        bool ok = f.complete() &&
                  convertImage(f.payload(), f.payloadSize(), h.bits_per_pixel, f.pixels(), format, p->data(), scratch);
        f.release();
        if (!ok) {
            ++lost_;  // a cut frame goes as a lost one: its block ID is skipped
            continue;
        }
        BlockInfo info{h.timestamp_us, format, h.width, h.height, h.offset_x, h.offset_y};
        // Half the time between frames: the stream keeps up with the camera and comes in no bursts.
        double spread = 0;
        if (last_stamp != 0 && h.timestamp_us > last_stamp && h.timestamp_us - last_stamp < 10000000)
            spread = 0.5e-6 * static_cast<double>(h.timestamp_us - last_stamp) / static_cast<double>(step);
        last_stamp = h.timestamp_us;
        sender_.send(block_, info, std::move(p), target, spread);
        ++blocks_;
    }
}

}  // namespace gev
