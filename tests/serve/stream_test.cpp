// The live streams: MJPEG parts, many viewers, a viewer that stops reading, several cameras.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ServeFixture.h"
#include "zyApi.h"

namespace {

using servetest::Api;
using servetest::waitFor;
using servetest::json;
using namespace std::chrono_literals;

// Reads an MJPEG stream and counts its parts; stops (ending the connection) after `parts`, or
// when told to, or stalls inside the receiver while `stall` is set, never reading again.
class Viewer {
public:
    Viewer(int port, std::string path, int parts, bool stall = false)
        : port_(port), path_(std::move(path)), wanted_(parts), stall_(stall) {
        // The thread starts in the constructor's body, when all members are initialized. In the
        // initializer list it would start before the mutex, the condition variable and the flags
        // declared after it exist.
        thread_ = std::thread([this] { run(); });
    }
    // The release must come before the join, as a stalled viewer waits for nothing else. A reading
    // viewer notices it at its next piece of data.
    ~Viewer() {
        release();
        thread_.join();
    }
    void release() {
        {
            // The flag changes under the mutex, so the stalled thread cannot miss the wake-up
            // between testing the flag and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }
    int parts() const { return parts_.load(); }
    bool done() const { return done_.load(); }
    const std::string &contentType() const { return type_; }
    // Filled by the viewer's thread without a lock, as is the content type. Read them only once
    // done() is true: done_ is set after the last write to both.
    const std::vector<uint32_t> &frames() const { return frames_; }

private:
    void run() {
        httplib::Client cli("127.0.0.1", port_);
        cli.set_read_timeout(10, 0);
        std::string buffer;
        // Blocks until the stream ends or a callback returns false. done_ follows in either case,
        // also after a failed connection or a refusal, so done() alone does not mean that the
        // wanted parts arrived.
        cli.Get(
            path_,
            [this](const httplib::Response &r) {
                type_ = r.get_header_value("Content-Type");
                status_ = r.status;
                return r.status == 200;
            },
            [this, &buffer](const char *data, size_t n) {
                if (stall_) {
                    // Waiting inside the receiver keeps the client from reading its socket while
                    // the connection stays open. Returning false afterwards closes it.
                    std::unique_lock<std::mutex> lock(mutex_);
                    cv_.wait(lock, [this] { return released_; });
                    return false;
                }
                buffer.append(data, n);
                size_t at;
                // A part's header can be split between two pieces of data, so the bytes are
                // collected and a number is taken only once its line end is there. The name with
                // its colon and space is 16 characters: "X-Frame-Number: 12" yields "12".
                while ((at = buffer.find("X-Frame-Number: ")) != std::string::npos) {
                    const size_t end = buffer.find("\r\n", at);
                    if (end == std::string::npos) break;
                    frames_.push_back(static_cast<uint32_t>(std::stoul(buffer.substr(at + 16, end - at - 16))));
                    // Drops everything up to the parsed number, including the image bytes of the
                    // part before it, so the buffer does not grow with the stream.
                    buffer.erase(0, end);
                    ++parts_;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                // One piece of data may complete several parts, so the count can pass the wanted
                // number. Tests therefore check for at least that many.
                return parts_.load() < wanted_ && !released_;
            });
        done_ = true;
    }

    int port_;
    std::string path_;
    int wanted_;
    bool stall_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    // Atomic because the test polls it while the viewer's thread is still counting.
    std::atomic<int> parts_{0};
    std::atomic<bool> done_{false};
    std::string type_;
    int status_ = 0;
    std::vector<uint32_t> frames_;
};

class Streams : public ::testing::Test {
protected:
    void TearDown() override {
        server_.reset();
        zyemu_reset();
    }
    std::unique_ptr<zyserve::Server> server_;
};

TEST_F(Streams, MjpegPartsCarryNewerFrames) {
    server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 256, 128);
    ASSERT_EQ(server_->camera(0).start(), 0u);
    {
        Viewer v(server_->port(), "/api/cameras/0/stream.mjpg?auto=1", 4);
        ASSERT_TRUE(waitFor([&] { return v.done(); }));
        EXPECT_EQ(v.contentType(), "multipart/x-mixed-replace; boundary=zyframe");
        ASSERT_GE(v.frames().size(), 4u);
        // Numbers must rise but may skip: a viewer can go from frame 7 to 9, but must not get the
        // same frame twice.
        for (size_t i = 1; i < v.frames().size(); ++i) EXPECT_GT(v.frames()[i], v.frames()[i - 1]);
    }
    EXPECT_TRUE(waitFor([&] { return server_->camera(0).hub().viewers() == 0; })) << "a closed viewer frees its slot";
}

TEST_F(Streams, EightViewersAndAStalledOneDoNotHoldTheCameraBack) {
    server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 256, 128);
    zyserve::CameraSession &cam = server_->camera(0);
    ASSERT_EQ(cam.start(), 0u);
    // The part count is out of reach, so only release() ends this viewer.
    auto stalled = std::make_unique<Viewer>(server_->port(), "/api/cameras/0/stream.mjpg", 1000000, true);
    // The stalled viewer must hold its slot before the two baselines below are taken, otherwise
    // its effect could not be told from theirs.
    ASSERT_TRUE(waitFor([&] { return cam.hub().viewers() == 1; }));
    const long pictures_before = zyserve::Picture::live();
    const uint64_t published_before = cam.hub().published();
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < 8; ++i)
        viewers.push_back(
            std::make_unique<Viewer>(server_->port(), "/api/cameras/0/stream.mjpg?auto=" + std::to_string(i % 2), 30));
    long most_pictures = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            // The peak is sampled on each poll, while the eight viewers are still reading.
            most_pictures = std::max(most_pictures, zyserve::Picture::live());
            for (auto &v : viewers)
                if (!v->done()) return false;
            return true;
        },
        60s));
    for (auto &v : viewers) EXPECT_GE(v->parts(), 30);
    // The camera went on while one viewer read nothing: it published every frame the viewers saw,
    // and the frames in memory stayed a handful, not a queue for the stalled viewer.
    EXPECT_GE(cam.hub().published(), published_before + 30);
    // Keeping each of the 30 or more frames for the stalled viewer would go well past this
    // allowance of ten.
    EXPECT_LE(most_pictures, pictures_before + 10);
    EXPECT_EQ(cam.loopStatus(), 0u);
    EXPECT_TRUE(cam.running());
    stalled->release();
    stalled.reset();
    viewers.clear();
    EXPECT_TRUE(waitFor([&] { return cam.hub().viewers() == 0; }));
}

TEST_F(Streams, ViewersBeyondTheLimitAreTurnedAway) {
    zyserve::ServerOptions o;
    o.max_viewers = 2;
    server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 256, 128, o);
    ASSERT_EQ(server_->camera(0).start(), 0u);
    // Stalled viewers keep their slots for the whole test. As locals they are destroyed before
    // TearDown, so their connections end before the server does.
    Viewer a(server_->port(), "/api/cameras/0/stream.mjpg", 1000000, true);
    Viewer b(server_->port(), "/api/cameras/0/stream.mjpg", 1000000, true);
    // Both slots must be taken before the third request. If it got one, it would receive an
    // endless stream and the call would not return.
    ASSERT_TRUE(waitFor([&] { return server_->camera(0).hub().viewers() == 2; }));
    Api api(server_->port());
    auto r = api.get("/api/cameras/0/stream.mjpg");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(json::parse(r->body)["status_name"], "ZY_STATUS_NO_MEMORY");
    // The API still answers while both slots stream.
    EXPECT_EQ(api.getJson("/api/cameras/0/status")["viewers"], 2);
}

TEST_F(Streams, SeveralCamerasEachWithTheirOwnLoop) {
    server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}, {0x00002A28, "CAM1", ZYEMU_LENS_ZOOM}},
                                     256, 128);
    Api api(server_->port());
    const json list = api.getJson("/api/cameras");
    ASSERT_EQ(list["cameras"].size(), 2u);
    EXPECT_EQ(list["cameras"][0]["user_id"], "CAM0");
    EXPECT_EQ(list["cameras"][1]["user_id"], "CAM1");
    EXPECT_EQ(list["cameras"][1]["lens"], true);
    EXPECT_EQ(list["cameras"][0]["lens"], false);
    ASSERT_EQ(api.post("/api/cameras/1/start", "")->status, 200);
    ASSERT_TRUE(waitFor([&] { return server_->camera(1).hub().published() >= 3; }));
    // Camera 1 has published by now, so a count of zero shows that the two loops do not feed each
    // other's hub.
    EXPECT_EQ(server_->camera(0).hub().published(), 0u) << "camera 0 was not started";
    EXPECT_EQ(api.getJson("/api/cameras/0/status")["running"], false);
    // A camera that is not running delivers no frame, so the request ends in a timeout instead of
    // a picture.
    auto r = api.get("/api/cameras/0/snapshot.png");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(json::parse(r->body)["status_name"], "ZY_STATUS_TIMEOUT");
    // Lens commands reach the camera that has one.
    r = api.set("lc_fstop_open", 1, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
}

}  // namespace
