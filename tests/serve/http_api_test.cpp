// The HTTP API of zycam serve through the httplib client: every endpoint and every refusal.
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ServeFixture.h"
#include "ServedParams.h"
#include "zyApi.h"
#include "zyclient/Error.h"

namespace {

using servetest::Api;
using servetest::json;
using namespace std::chrono_literals;

// One server with one streaming camera is shared by the whole suite, while each test gets its own
// client. A test that stops the camera or changes its width must therefore put it back, since
// others expect a running 512 x 256 stream.
class HttpApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The static pointer takes over ownership from the unique_ptr; TearDownTestSuite deletes
        // it.
        server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 512, 256).release();
        ASSERT_EQ(server_->camera(0).start(), 0u);
    }
    static void TearDownTestSuite() {
        // The server goes first, because its sessions hold devices opened on the emulated cameras
        // that the reset removes.
        delete server_;
        server_ = nullptr;
        zyemu_reset();
    }
    void SetUp() override {
        ASSERT_NE(server_, nullptr);
        api_ = std::make_unique<Api>(server_->port());
    }
    // Waits for frame `after` + n to be published.
    uint64_t waitFrames(uint64_t n) {
        // The target counts from the moment of the call: at 10 published frames, waitFrames(2)
        // returns once 12 are reached. It polls for about 5 seconds at most, then the check below
        // fails.
        zyserve::FrameHub &hub = server_->camera(0).hub();
        const uint64_t target = hub.published() + n;
        for (int i = 0; i < 500 && hub.published() < target; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_GE(hub.published(), target);
        return hub.published();
    }

    static zyserve::Server *server_;
    std::unique_ptr<Api> api_;
};
zyserve::Server *HttpApi::server_ = nullptr;

// For refusals that carry a camera status: the body must give its number, name and sentence,
// compared with the client library's own texts. A failed ASSERT here leaves only this helper, and
// the calling test goes on.
void expectRefusal(const httplib::Result &r, int http, uint32_t status) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, http) << r->body;
    const json body = json::parse(r->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << r->body;
    EXPECT_EQ(body.value("status", 0u), status) << r->body;
    EXPECT_EQ(body.value("status_name", ""), zy::statusName(status)) << r->body;
    EXPECT_EQ(body.value("sentence", ""), zy::statusSentence(status)) << r->body;
}

// For refusals by the web server itself, which carry an "error" text and no camera status. A body
// that is not JSON is parsed to a discarded value, for which contains() is false.
void expectDenied(const httplib::Result &r, int http) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, http) << r->body;
    EXPECT_TRUE(json::parse(r->body, nullptr, false).contains("error")) << r->body;
}

TEST_F(HttpApi, ThePageAndItsFilesAreServedFromTheProgram) {
    struct Case {
        const char *path, *type, *contains;
    } cases[] = {
        {"/", "text/html", "/app.js"},
        {"/index.html", "text/html", "/style.css"},
        {"/app.js", "text/javascript", "stream.mjpg"},
        {"/style.css", "text/css", "#histogram"},
    };
    for (const Case &c : cases) {
        auto r = api_->get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        // rfind with position 0 is a prefix test, so a charset may follow the type.
        EXPECT_EQ(r->get_header_value("Content-Type").rfind(c.type, 0), 0u) << c.path;
        EXPECT_NE(r->body.find(c.contains), std::string::npos) << c.path;
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
        EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
    expectDenied(api_->get("/other.js"), 404);
    expectDenied(api_->get("/../etc/passwd"), 404);
    expectDenied(api_->get("/api/nothing"), 404);
}

TEST_F(HttpApi, RequestsNamingAnotherHostAreRefused) {
    const std::string port = std::to_string(api_->port());
    // These are a foreign name with and without the port, the right address with a wrong port, a
    // foreign name starting with "localhost", an address this server is not bound to, and an empty
    // Host.
    const std::vector<std::string> bad = {"evil.example:" + port,   "evil.example",         "127.0.0.1:1",
                                          "localhost.evil:" + port, "192.168.0.10:" + port, ""};
    for (const std::string &host : bad) {
        // The page, JSON, a picture and the endless stream are all tried, since the Host check has
        // to come before any of them answers.
        for (const char *path : {"/", "/api/cameras", "/api/cameras/0/snapshot.png", "/api/cameras/0/stream.mjpg"}) {
            expectDenied(api_->get(path, {{"Host", host}}), 403);
        }
        // Api::post adds the server's own Origin, so the 403 here is due to the Host.
        expectDenied(api_->post("/api/cameras/0/stop", "", "application/json", {{"Host", host}}), 403);
    }
    const std::vector<std::string> good = {"localhost:" + port, "127.0.0.1:" + port, "[::1]:" + port};
    for (const std::string &host : good) {
        auto r = api_->get("/api/cameras", {{"Host", host}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << host;
    }
    // The refused stop requests above must not have reached the camera.
    EXPECT_TRUE(server_->camera(0).running());
}

TEST_F(HttpApi, WritesFromAnotherOriginAreRefused) {
    const std::string port = std::to_string(api_->port());
    const std::vector<std::string> origins = {"http://evil.example",       "http://evil.example:" + port, "null",
                                              "https://127.0.0.1:" + port, "http://localhost:" + port,    ""};
    for (const std::string &origin : origins) {
        expectDenied(api_->post("/api/cameras/0/params/exposure", R"({"value": 1234})", "application/json",
                                {{"Origin", origin}}),
                     403);
        expectDenied(api_->post("/api/cameras/0/stop", "", "application/json", {{"Origin", origin}}), 403);
    }
    // A write with no Origin at all (a form or a script of another kind) is refused too.
    httplib::Client raw("127.0.0.1", api_->port());
    // The plain client is needed because Api::post would fill in an Origin.
    expectDenied(raw.Post("/api/cameras/0/stop", "", "application/json"), 403);
    EXPECT_TRUE(server_->camera(0).running());
    zyserve::ParamValue v;
    ASSERT_EQ(server_->camera(0).get("exposure", &v), 0u);
    // 1234 is the value the refused writes carried, so reading it back would mean that one got
    // through.
    EXPECT_NE(std::get<int64_t>(v), 1234);
}

TEST_F(HttpApi, OnlyGetAndPostWithJsonBodiesOfLimitedSize) {
    httplib::Client raw("127.0.0.1", api_->port());
    const httplib::Headers origin = {{"Origin", api_->origin()}};
    // The Origin is the right one, so the 405 can only be about the method.
    expectDenied(raw.Put("/api/cameras/0/params/exposure", origin, R"({"value": 1})", "application/json"), 405);
    expectDenied(raw.Delete("/api/cameras/0/params/exposure", origin), 405);
    // Both types are ones that an HTML form can send without script, which is why a write insists
    // on JSON.
    expectDenied(api_->post("/api/cameras/0/params/exposure", "value=1", "application/x-www-form-urlencoded"), 415);
    expectDenied(api_->post("/api/cameras/0/params/exposure", R"({"value": 1})", "text/plain"), 415);
    // The body is 5013 bytes long, and the answer must be 413 for its size. Only the status is
    // checked, not the form of the body.
    auto big = api_->post("/api/cameras/0/params/exposure", R"({"value": ")" + std::string(5000, '1') + "\"}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    auto long_url = api_->get("/api/cameras/0/params/" + std::string(10000, 'a'));
    // A dropped connection leaves no result to look at, so the status is checked only if there is
    // one.
    if (long_url) {
        EXPECT_GE(long_url->status, 400);  // refused, or the connection dropped
    }
    EXPECT_TRUE(server_->camera(0).running());
}

TEST_F(HttpApi, CamerasAreListed) {
    const json list = api_->getJson("/api/cameras");
    ASSERT_EQ(list["cameras"].size(), 1u);
    const json &c = list["cameras"][0];
    EXPECT_EQ(c["index"], 0);
    // The serial is written as eight hex digits with leading zeros, and the user id is turned back
    // into the text that startServer packed into a word.
    EXPECT_EQ(c["serial"], "00001A28");
    EXPECT_EQ(c["user_id"], "CAM0");
    EXPECT_FALSE(c["model"].get<std::string>().empty());
    EXPECT_EQ(c["lens"], false);
    // With one camera, index 1 is the first that does not exist.
    expectRefusal(api_->get("/api/cameras/1/status"), 404, ZY_STATUS_NO_DEVICE);
    expectRefusal(api_->get("/api/cameras/99999/params"), 404, ZY_STATUS_NO_DEVICE);
    expectRefusal(api_->post("/api/cameras/1/start", ""), 404, ZY_STATUS_NO_DEVICE);
}

TEST_F(HttpApi, EveryOfferedParameterIsListedWithItsValueOrStatus) {
    const json body = api_->getJson("/api/cameras/0/params");
    const json &params = body["params"];
    // A parameter whose read fails still has its entry, so the counts must match exactly.
    ASSERT_EQ(params.size(), zyserve::servedParams().size());
    bool saw_exposure = false;
    for (const json &p : params) {
        const std::string name = p["name"];
        EXPECT_FALSE(zyserve::namesHostFile(name)) << name;
        if (p["readable"] == true) {
            // A readable parameter shows its value or, if the read failed, the name of the status.
            // One that cannot be read must not show a value.
            EXPECT_TRUE(p.contains("value") || p.contains("status_name")) << name;
        } else {
            EXPECT_FALSE(p.contains("value")) << name;
        }
        if (name == "exposure") {
            // Without this flag, a list that lacks exposure would pass the loop unnoticed.
            saw_exposure = true;
            EXPECT_EQ(p["type"], "int");
            EXPECT_EQ(p["writable"], true);
            EXPECT_GT(p["value"].get<int64_t>(), 0);
        }
        if (name == "width") {
            EXPECT_EQ(p["value"], 512);
        }
    }
    EXPECT_TRUE(saw_exposure);
}

TEST_F(HttpApi, ASetReadsTheValueBack) {
    auto r = api_->set("exposure", 2000);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json body = json::parse(r->body);
    EXPECT_EQ(body["name"], "exposure");
    const int64_t back = body["value"];
    // The camera rounds to a step it can do, so 2000 may come back slightly different. The answer
    // must hold the value read back, which is why it is compared with the camera's own below.
    EXPECT_NEAR(static_cast<double>(back), 2000.0, 50.0);  // the sensor's step
    zyserve::ParamValue v;
    ASSERT_EQ(server_->camera(0).get("exposure", &v), 0u);
    EXPECT_EQ(std::get<int64_t>(v), back);
    // Text is read by the camera as the parameter's own type.
    r = api_->set("gain", "40");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The text "40" went in, and the number 40 comes back.
    EXPECT_EQ(json::parse(r->body)["value"], 40);
}

TEST_F(HttpApi, ValuesTheCameraRefusesGiveItsStatus) {
    // These values are well formed, so they reach the camera and its own refusal comes back as
    // 422. Values turned down before that give 400, as in the next test.
    expectRefusal(api_->set("exposure", 0), 422, ZY_STATUS_BAD_ARGUMENT);
    expectRefusal(api_->set("exposure", "abc"), 422, ZY_STATUS_BAD_VALUE);
    expectRefusal(api_->set("device_model_name", "X"), 422, ZY_STATUS_READ_ONLY);
}

TEST_F(HttpApi, ParametersCarryTheirDescriptionAndWhatIsAllowedNow) {
    const json list = api_->getJson("/api/cameras/0/params")["params"];
    auto find = [&](const std::string &name) {
        for (const json &p : list)
            if (p["name"] == name) return p;
        return json();
    };
    const json width = find("width");
    EXPECT_EQ(width.value("unit", ""), "px");
    EXPECT_EQ(width.value("group", ""), "ImageFormat");
    EXPECT_EQ(width.value("standard_name", ""), "Width");
    ASSERT_TRUE(width.contains("range")) << width;
    EXPECT_EQ(width["range"]["min"], 16);
    EXPECT_EQ(width["range"]["inc"], 16);
    EXPECT_TRUE(width["range"]["dynamic"]);
    const json mode = find("trigger_mode");
    ASSERT_TRUE(mode.contains("entries")) << mode;
    EXPECT_EQ(mode["entries"].size(), 2u);
    // A refusal says what would be accepted.
    auto r = api_->set("width", 1001);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body;
    EXPECT_NE(json::parse(r->body).value("detail", "").find("multiple of 16"), std::string::npos) << r->body;
}

TEST_F(HttpApi, SaveWritesAUserSetTheLoadGivesBack) {
    ASSERT_EQ(api_->set("gain", 41)->status, 200);
    auto r = api_->post("/api/cameras/0/userset/save", json{{"value", 2}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["saved"], 2);
    ASSERT_EQ(api_->set("gain", 35)->status, 200);
    ASSERT_EQ(api_->set("user_set_selector", 2)->status, 200);
    ASSERT_EQ(api_->set("user_set_load", 1)->status, 200);
    zyserve::ParamValue v;
    ASSERT_EQ(server_->camera(0).get("gain", &v), 0u);
    EXPECT_EQ(std::get<int64_t>(v), 41);
    expectRefusal(api_->post("/api/cameras/0/userset/save", json{{"value", 4}}.dump()), 400, ZY_STATUS_BAD_VALUE);
    expectRefusal(api_->post("/api/cameras/0/userset/save", json{{"value", "x"}}.dump()), 400, ZY_STATUS_BAD_VALUE);
    ASSERT_EQ(api_->set("user_set_selector", 0)->status, 200);
}

TEST_F(HttpApi, MalformedAndOutOfRangeValuesAreRefusedBeforeTheCamera) {
    // The BAD_VALUE rows are broken JSON, a body that is not an object with just "value", or
    // numbers out of range: 4294967296 is 2^32, one past 32 bits, and 1e39 is above the largest
    // float, about 3.4e38. The BAD_TYPE rows are valid JSON of a kind that the parameter does not
    // take.
    struct Case {
        const char *name, *body;
        uint32_t status;
    } cases[] = {
        {"exposure", "", ZY_STATUS_BAD_VALUE},
        {"exposure", "{", ZY_STATUS_BAD_VALUE},
        {"exposure", "[1]", ZY_STATUS_BAD_VALUE},
        {"exposure", R"({"value": 1, "x": 2})", ZY_STATUS_BAD_VALUE},
        {"exposure", R"({"value": 4294967296})", ZY_STATUS_BAD_VALUE},
        {"exposure", R"({"value": -1e300})", ZY_STATUS_BAD_VALUE},
        {"exposure", R"({"value": 99999999999999999999999})", ZY_STATUS_BAD_VALUE},
        {"freq", R"({"value": 1e39})", ZY_STATUS_BAD_VALUE},
        {"exposure", R"({"value": 1.5})", ZY_STATUS_BAD_TYPE},
        {"exposure", R"({"value": true})", ZY_STATUS_BAD_TYPE},
        {"exposure", R"({"value": null})", ZY_STATUS_BAD_TYPE},
        {"exposure", R"({"value": {"a": 1}})", ZY_STATUS_BAD_TYPE},
        {"device_model_name", R"({"value": 5})", ZY_STATUS_BAD_TYPE},
    };
    zyserve::ParamValue before;
    ASSERT_EQ(server_->camera(0).get("exposure", &before), 0u);
    for (const Case &c : cases) {
        // Adds the body to the failure messages of expectRefusal, which do not know the row.
        SCOPED_TRACE(c.body);
        expectRefusal(api_->post(std::string("/api/cameras/0/params/") + c.name, c.body), 400, c.status);
    }
    expectRefusal(api_->set("device_user_id", std::string(300, '7')), 400, ZY_STATUS_BAD_VALUE);
    zyserve::ParamValue after;
    ASSERT_EQ(server_->camera(0).get("exposure", &after), 0u);
    // A refused write must leave the old value, not a cut-off or partly parsed one.
    EXPECT_EQ(before, after);
    EXPECT_TRUE(server_->camera(0).running());
}

TEST_F(HttpApi, UnknownNamesAndNamesWithModifiersAreRefused) {
    // A name has to match exactly: no part after a colon, no empty name, no other case.
    // "exposure%00" decodes to a name with a NUL at its end, which a C string comparison would
    // take for "exposure".
    for (const char *name : {"no_such_param", "exposure:direct_update", "width:value", ":value", "EXPOSURE",
                             "exposure%00", "lc_focal_length_min"}) {
        SCOPED_TRACE(name);
        expectRefusal(api_->set(name, 1), 404, ZY_STATUS_UNKNOWN_NAME);
    }
}

TEST_F(HttpApi, HostFileParametersAreNeverReached) {
    const std::string dir = ::testing::TempDir();
    // The port in the name keeps test runs at the same time apart, and a file left from an earlier
    // run is removed so that it cannot fail the last check.
    const std::string target = dir + "zyserve_host_file_" + std::to_string(api_->port()) + ".bin";
    std::remove(target.c_str());
    {
        // The source file really exists, so a refusal of its path cannot be put down to a missing
        // file.
        std::FILE *f = std::fopen((target + ".src").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("flash bytes", f);
        std::fclose(f);
    }
    // The answers are not checked; what counts is that the two name parameters stay out of reach
    // after these attempts.
    api_->set("nvmem_file_selector", 0);
    api_->set("nvmem_file_unlock_key", 0);
    for (const char *host_name : {"nvmem_file_read_name", "nvmem_file_write_name"}) {
        const std::string base = host_name;
        // The same name in several spellings: "%3A" is a colon, "%20" a space and "%6E" the letter
        // n, so the last one decodes to exactly the base name. The refusal must therefore look at
        // the decoded name.
        const std::vector<std::string> names = {base,        base + ":value", base + "%3Avalue",
                                                base + ":x", base + "%20",    "%6E" + base.substr(1)};
        for (const std::string &name : names) {
            SCOPED_TRACE(name);
            // The number is of the wrong type for a path but must get the same 404, which shows
            // that the name is checked before the value.
            for (const json &v : {json(target), json(target + ".src"), json(0)}) {
                expectRefusal(api_->set(name, v), 404, ZY_STATUS_UNKNOWN_NAME);
            }
        }
        EXPECT_EQ(zyserve::findServed(base), nullptr);
    }
    // Opening for reading fails only if no refused request created the file.
    EXPECT_EQ(std::fopen(target.c_str(), "rb"), nullptr) << "a flash file was written to the host";
    std::remove((target + ".src").c_str());
    const json params = api_->getJson("/api/cameras/0/params")["params"];
    for (const json &p : params) EXPECT_FALSE(zyserve::namesHostFile(p["name"])) << p["name"];
}

TEST_F(HttpApi, FlashFilesAreNotServed) {
    for (const char *path :
         {"/api/cameras/0/file/0", "/api/cameras/0/flash", "/api/cameras/0/files/0", "/api/cameras/0/userset0.xml"}) {
        expectDenied(api_->get(path), 404);
    }
}

TEST_F(HttpApi, StatusTellsTheCurrentFrame) {
    // New frames are awaited first, so that the frame number, the histogram and the rate have
    // something to report.
    waitFrames(2);
    const json s = api_->getJson("/api/cameras/0/status");
    EXPECT_EQ(s["running"], true);
    EXPECT_EQ(s["width"], 512);
    EXPECT_EQ(s["height"], 256);
    EXPECT_EQ(s["bits"], 12);
    EXPECT_GT(s["fps"].get<double>(), 0.0);
    ASSERT_TRUE(s["frame"].is_number());
    ASSERT_EQ(s["histogram"].size(), 256u);
    uint64_t total = 0;
    for (const json &b : s["histogram"]) total += b.get<uint64_t>();
    // Each pixel falls into one bin, so the bins add up to 512 * 256 = 131072.
    EXPECT_EQ(total, 512u * 256u);
    bool width_word = false;
    // The header is a list of pairs. The one with key 0 must repeat the frame number, and the one
    // with key 8 must be there and hold the width.
    for (const json &f : s["header"]) {
        if (f[0] == 0) {
            EXPECT_EQ(f[1], s["frame"]);
        }
        if (f[0] == 8) width_word = f[1] == 512;
    }
    EXPECT_TRUE(width_word);
    EXPECT_TRUE(s["lost"].is_number());
    EXPECT_TRUE(s["underrun"].is_number());
}

TEST_F(HttpApi, StopAndStartTheStream) {
    auto r = api_->post("/api/cameras/0/stop", "");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["running"], false);
    EXPECT_EQ(api_->getJson("/api/cameras/0/status")["running"], false);
    // The count is taken after the stop has answered, so even one frame published later fails the
    // check.
    const uint64_t stopped_at = server_->camera(0).hub().published();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server_->camera(0).hub().published(), stopped_at);
    r = api_->post("/api/cameras/0/stop", "");  // twice is fine
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    r = api_->post("/api/cameras/0/start", "");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["running"], true);
    // Leaves the stream running again for the tests that follow.
    waitFrames(2);
}

std::vector<uint8_t> decodeJpeg(const std::string &jpeg, int *w, int *h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    std::vector<uint8_t> px;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), w, h, &sub,
                            &space) == 0) {
        // The buffer takes its size from the header just read. If either step fails, the result is
        // an empty vector.
        px.resize(static_cast<size_t>(*w) * *h);
        if (tjDecompress2(tj, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size(), px.data(), *w, 0, *h,
                          TJPF_GRAY, 0) != 0)
            px.clear();
    }
    tjDestroy(tj);
    return px;
}

double mean(const std::vector<uint8_t> &px) {
    double s = 0;
    for (uint8_t p : px) s += p;
    // An empty picture, as decodeJpeg gives on failure, has the mean 0 instead of a division by
    // zero.
    return px.empty() ? 0.0 : s / static_cast<double>(px.size());
}

TEST_F(HttpApi, FrameJpegWithAndWithoutAutoContrast) {
    // Frames already in the stream's buffers when the exposure changed come first.
    const uint64_t buffered = 4 + 2;
    ASSERT_EQ(api_->set("exposure", 300)->status, 200);
    // Waiting for six frames gets past those taken with the old exposure.
    waitFrames(buffered);
    // The stream runs on between the two requests, so they may show different frames; that is why
    // means are compared and not pixels.
    auto plain = api_->get("/api/cameras/0/frame.jpg?auto=0");
    auto stretched = api_->get("/api/cameras/0/frame.jpg?auto=1");
    ASSERT_TRUE(plain && stretched);
    ASSERT_EQ(plain->status, 200);
    EXPECT_EQ(plain->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_FALSE(plain->get_header_value("X-Frame-Number").empty());
    int w = 0, h = 0;
    const std::vector<uint8_t> a = decodeJpeg(plain->body, &w, &h);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 256);
    const std::vector<uint8_t> b = decodeJpeg(stretched->body, &w, &h);
    EXPECT_GT(mean(b), mean(a) + 20.0) << "auto-contrast brightens a short exposure";
    ASSERT_EQ(api_->set("exposure", 9000)->status, 200);
    waitFrames(buffered);
    const std::vector<uint8_t> c = decodeJpeg(api_->get("/api/cameras/0/frame.jpg?auto=0")->body, &w, &h);
    EXPECT_GT(mean(c), mean(a) + 10.0) << "a longer exposure is brighter";
}

TEST_F(HttpApi, SnapshotIsTheCurrentFrameAsSixteenBitPng) {
    waitFrames(1);
    auto r = api_->get("/api/cameras/0/snapshot.png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    // Only the start is compared, because the rest of the file name varies.
    EXPECT_EQ(r->get_header_value("Content-Disposition").rfind("attachment; filename=\"zycam_frame_", 0), 0u);
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, which covers the offsets read
    // below.
    ASSERT_GT(r->body.size(), 33u);
    EXPECT_EQ(r->body.compare(1, 3, "PNG"), 0);
    // IHDR: width, height, bit depth 16, colour type 0 (grey).
    auto be32 = [&](size_t at) {
        // PNG writes integers with the high byte first: 00 00 02 00 is 512.
        return (uint32_t(uint8_t(r->body[at])) << 24) | (uint32_t(uint8_t(r->body[at + 1])) << 16) |
               (uint32_t(uint8_t(r->body[at + 2])) << 8) | uint32_t(uint8_t(r->body[at + 3]));
    };
    // The IHDR data starts at 16, after the signature (8), the chunk length (4) and its type (4).
    // Width, height, depth and colour type follow at 16, 20, 24 and 25.
    EXPECT_EQ(be32(16), 512u);
    EXPECT_EQ(be32(20), 256u);
    EXPECT_EQ(uint8_t(r->body[24]), 16);
    EXPECT_EQ(uint8_t(r->body[25]), 0);
}

TEST_F(HttpApi, WindowChangeRestartsTheStreamWithTheNewSize) {
    ASSERT_EQ(api_->set("width", 256)->status, 200);
    // Frames published after the change show that the stream came back by itself, with no start
    // request.
    waitFrames(3);
    EXPECT_EQ(api_->getJson("/api/cameras/0/status")["width"], 256);
    EXPECT_TRUE(server_->camera(0).running());
    // Puts back the width that other tests of the suite count on.
    ASSERT_EQ(api_->set("width", 512)->status, 200);
    waitFrames(3);
    EXPECT_EQ(api_->getJson("/api/cameras/0/status")["width"], 512);
}

}  // namespace

namespace {

// A server whose flash cannot keep what a save wrote (a full disk under the emulator's flash file).
TEST(HttpApiFlash, ASaveTheFlashCannotKeepIsRefused) {
    zyserve::ServerOptions o;
    std::atomic<int> asked{0};  // counted on the server's thread
    o.keep_flash = [&asked] {
        ++asked;
        return false;
    };
    auto server = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 256, 128, o);
    servetest::Api api(server->port());
    expectRefusal(api.post("/api/cameras/0/userset/save", json{{"value", 1}}.dump()), 500, ZY_STATUS_REQUEST_FAILED);
    EXPECT_EQ(asked.load(), 1);
    server.reset();
    zyemu_reset();
}

}  // namespace
