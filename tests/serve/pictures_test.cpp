// Pictures on demand: frames are only counted while no one looks, a request gets a picture of
// the next frame, and full-resolution windows carry the frame's own samples (the test image's
// ramp, (x + y) & 0xFFF), also where the preview is a decimated one.
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "ServeFixture.h"

namespace {

using servetest::Api;
using servetest::waitFor;
using servetest::json;
using namespace std::chrono_literals;

// Joins the body's byte pairs, low byte first, so 34 0A becomes 0x0A34. The uint8_t casts keep
// bytes of 0x80 and above from being sign-extended where char is signed. An odd last byte would be
// dropped.
std::vector<uint16_t> samplesOf(const std::string &body) {
    std::vector<uint16_t> s(body.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint16_t>(uint8_t(body[2 * i]) | (uint8_t(body[2 * i + 1]) << 8));
    return s;
}

// Each test starts its own server, because the frame sizes differ and the hub's counters have to
// begin afresh.
class Pictures : public ::testing::Test {
protected:
    void TearDown() override {
        // The server goes before the emulator is reset, so no camera session is still using a
        // device whose emulated camera is being cleared.
        server_.reset();
        zyemu_reset();
    }
    // A 2048-wide window: the preview takes every second sample.
    void serveRamp(uint32_t width, uint32_t height) {
        server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, width, height);
        // Set before the start, so that the frames the tests compare already carry the ramp.
        server_->camera(0).device().setInt("test_image", 1);
        ASSERT_EQ(server_->camera(0).start(), 0u);
    }
    std::unique_ptr<zyserve::Server> server_;
};

TEST_F(Pictures, FramesNoOneAsksForAreOnlyCounted) {
    serveRamp(256, 64);
    zyserve::FrameHub &hub = server_->camera(0).hub();
    ASSERT_TRUE(waitFor([&] { return hub.published() >= 5; }));
    // This has to be checked before the first HTTP request, since the status request below is
    // itself what causes a picture to be made.
    EXPECT_EQ(hub.latest(), nullptr) << "no picture was made for no one";
    Api api(server_->port());
    const json s = api.getJson("/api/cameras/0/status");
    ASSERT_TRUE(s["frame"].is_number()) << s.dump();
    EXPECT_EQ(s["width"], 256);
    EXPECT_EQ(s["histogram"].size(), 256u);
    EXPECT_NE(hub.latest(), nullptr);
}

TEST_F(Pictures, WindowsAreTheFrameAtFullResolution) {
    serveRamp(2048, 64);
    Api api(server_->port());
    struct Box {
        uint32_t x, y, w, h;
    };
    // Carries the previous reply's frame number into the next after=, so each box has to be
    // answered from a different frame.
    std::string last = "0";
    // The boxes are the whole frame, an inner one at an odd column and row, and the very last
    // sample. That sample is 2047 + 63 = 2110, so the ramp does not reach its 12-bit wrap in this
    // frame.
    for (const Box b : {Box{0, 0, 2048, 64}, Box{1001, 3, 17, 5}, Box{2047, 63, 1, 1}}) {
        const std::string q = "/api/cameras/0/window?x=" + std::to_string(b.x) + "&y=" + std::to_string(b.y) +
                              "&w=" + std::to_string(b.w) + "&h=" + std::to_string(b.h) + "&after=" + last;
        auto r = api.get(q);
        ASSERT_TRUE(r) << q;
        ASSERT_EQ(r->status, 200) << q << ": " << r->body;
        EXPECT_EQ(r->get_header_value("X-Bits"), "12");
        EXPECT_EQ(r->get_header_value("X-Frame-Size"), "2048x64");
        EXPECT_NE(r->get_header_value("X-Frame-Number"), last) << "after= asks for another frame";
        last = r->get_header_value("X-Frame-Number");
        const std::vector<uint16_t> s = samplesOf(r->body);
        ASSERT_EQ(s.size(), size_t{b.w} * b.h) << q;
        // Mismatches are counted and checked once per box, because a failing whole frame would
        // otherwise report up to 131072 samples.
        size_t wrong = 0;
        for (uint32_t y = 0; y < b.h; ++y)
            for (uint32_t x = 0; x < b.w; ++x) wrong += s[y * b.w + x] != ((b.x + x + b.y + y) & 0xFFFu);
        EXPECT_EQ(wrong, 0u) << q;
    }
    // The snapshot is the whole frame at full resolution too, though the preview is half as wide.
    auto png = api.get("/api/cameras/0/snapshot.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    // The status reports the width of the frame, not that of the decimated preview.
    EXPECT_EQ(api.getJson("/api/cameras/0/status")["width"], 2048);
}

TEST_F(Pictures, WindowsOutsideTheFrameOrTooLargeAreRefused) {
    serveRamp(256, 64);
    Api api(server_->port());
    struct Case {
        const char *query;
        int http;
        const char *status_name;
    };
    // A well-formed box that is empty or leaves the frame gives 416: 250 + 10 = 260 passes the
    // width of 256. A missing or negative number gives 400. The huge box also leaves the frame,
    // but its size decides, so it gives 413.
    const Case cases[] = {
        {"x=250&y=0&w=10&h=1", 416, "ZY_STATUS_BAD_VALUE"}, {"x=0&y=64&w=1&h=1", 416, "ZY_STATUS_BAD_VALUE"},
        {"x=0&y=0&w=0&h=1", 416, "ZY_STATUS_BAD_VALUE"},    {"x=0&y=0&w=1", 400, "ZY_STATUS_BAD_VALUE"},
        {"x=-1&y=0&w=1&h=1", 400, "ZY_STATUS_BAD_VALUE"},   {"x=0&y=0&w=99999&h=99999", 413, "ZY_STATUS_BAD_SIZE"},
    };
    for (const Case &c : cases) {
        auto r = api.get(std::string("/api/cameras/0/window?") + c.query);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->status, c.http) << c.query << ": " << r->body;
        EXPECT_EQ(json::parse(r->body)["status_name"], c.status_name) << c.query;
    }
}

// At full frame the header has no window words; the status gives the frame's real window.
TEST_F(Pictures, TheFullFrameShowsItsRealWindow) {
    zyemu_reset();
    // The server is built by hand here and no window size is passed on, so the camera stays at the
    // sensor's full frame.
    zyemu_camera cfg{0x00001A28, 0x43414D30, ZYEMU_SENSOR_CMV20000, ZYEMU_LENS_NONE, nullptr};
    int id = -1;
    ASSERT_EQ(zyemu_add_camera(&cfg, &id), 0);
    std::vector<std::unique_ptr<zyserve::CameraSession>> sessions;
    sessions.push_back(std::make_unique<zyserve::CameraSession>(zy::Device(0)));
    zyserve::ServerOptions o;
    // Port 0 lets the system choose a free port. The number is known only after bind(), which is
    // why the client asks the server for it.
    o.port = 0;
    server_ = std::make_unique<zyserve::Server>(std::move(sessions), o);
    ASSERT_TRUE(server_->bind());
    server_->runInBackground();
    ASSERT_EQ(server_->camera(0).start(), 0u);
    Api api(server_->port());
    json s;
    // Each poll is also a request for a picture, so polling brings the frame about. The last reply
    // stays in s for the checks that follow.
    ASSERT_TRUE(waitFor([&] {
        s = api.getJson("/api/cameras/0/status");
        return s["frame"].is_number();
    }));
    EXPECT_EQ(s["width"], 5120);
    EXPECT_EQ(s["height"], 3840);
    // The header arrives as pairs of word id and value. An id that is absent reads as 0 from the
    // map and so fails the comparisons below.
    std::map<int, uint32_t> header;
    for (const json &f : s["header"]) header[f[0].get<int>()] = f[1].get<uint32_t>();
    EXPECT_EQ(header[ZY_META_WIDTH], 5120u);
    EXPECT_EQ(header[ZY_META_HEIGHT], 3840u);
}

}  // namespace
