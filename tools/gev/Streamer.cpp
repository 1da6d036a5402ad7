#include "Streamer.h"

#include <chrono>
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
    double wall0 = 0, board0 = 0;  // the first frame's arrival and board time, seconds
    bool have_arrival = false;
    while (!stopping_) {
        zy::Frame f;
        uint32_t st = stream_.next(f, 200);
        if (st == ZY_STATUS_TIMEOUT) continue;
        if (st != ZY_STATUS_OK) break;
        auto arrived = std::chrono::steady_clock::now();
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
        // Half the board time between frames, while the stream keeps up with the camera: it then
        // comes in no bursts. Behind the camera (frames waiting, or an unthrottled one) it goes at full speed.
        double spread = 0;
        double board = static_cast<double>(h.timestamp_us) * 1e-6;
        double wall = std::chrono::duration<double>(arrived.time_since_epoch()).count();
        if (have_arrival && h.timestamp_us > last_stamp) {
            double interval = static_cast<double>(h.timestamp_us - last_stamp) * 1e-6 / static_cast<double>(step);
            double lag = (wall - wall0) - (board - board0);
            if (lag < 0) wall0 += lag;  // the first frame came late: later ones are not behind
            else if (interval < 10.0 && lag < interval) spread = 0.5 * interval;
        } else {
            wall0 = wall;
            board0 = board;
        }
        last_stamp = h.timestamp_us;
        have_arrival = true;
        sender_.send(block_, info, std::move(p), target, spread);
        ++blocks_;
    }
}

}  // namespace gev
