// A live view server in the test's process, on a free loopback port, serving
// the emulated cameras the test plugs in; and the httplib client that talks to it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraSession.h"
#include "Server.h"
#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyemu.h"

namespace servetest {

using nlohmann::json;

// Polls `f` until it holds or `limit` passes; false then.
inline bool waitFor(const std::function<bool()> &f, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One emulated camera to plug in. startServer reads user[0] to user[3], so user must hold at least
// four characters.
struct Plug {
    uint32_t serial;
    const char *user;
    uint32_t lens;
};

inline std::unique_ptr<zyserve::Server> startServer(const std::vector<Plug> &plugs, uint32_t width, uint32_t height,
                                                    zyserve::ServerOptions o = {}) {
    // Earlier cameras are removed first, so the indices opened below start at 0 for this call's
    // plugs.
    zyemu_reset();
    for (const Plug &p : plugs) {
        // The four characters are packed with the first in the top byte: "CAM0" gives 0x43414D30.
        // The uint8_t casts stop a negative char from spreading its sign over the other bytes.
        const uint32_t user = (uint32_t(uint8_t(p.user[0])) << 24) | (uint32_t(uint8_t(p.user[1])) << 16) |
                              (uint32_t(uint8_t(p.user[2])) << 8) | uint32_t(uint8_t(p.user[3]));
        zyemu_camera cfg{p.serial, user, ZYEMU_SENSOR_CMV20000, p.lens, nullptr};
        int id = -1;
        EXPECT_EQ(zyemu_add_camera(&cfg, &id), 0);
    }
    std::vector<std::unique_ptr<zyserve::CameraSession>> sessions;
    for (uint32_t i = 0; i < plugs.size(); ++i) {
        zy::Device d(i);
        d.setInt("width", static_cast<int32_t>(width));
        d.setInt("height", static_cast<int32_t>(height));
        sessions.push_back(std::make_unique<zyserve::CameraSession>(std::move(d)));
    }
    // Port 0 lets the system pick a free port, whatever the caller's options say; tests read the
    // real one from port().
    o.port = 0;
    auto server = std::make_unique<zyserve::Server>(std::move(sessions), o);
    EXPECT_TRUE(server->bind());
    server->runInBackground();
    return server;
}

// A client whose requests look like the page's own: Host and, for writes, Origin of the server.
class Api {
public:
    explicit Api(int port) : port_(port), cli_("127.0.0.1", port) {
        // The time limits turn a server that does not answer into a failed request instead of a
        // test that hangs.
        cli_.set_read_timeout(10, 0);
        cli_.set_connection_timeout(5, 0);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    httplib::Result get(const std::string &path, httplib::Headers h = {}) { return cli_.Get(path, h); }
    httplib::Result post(const std::string &path, const std::string &body, const std::string &type = "application/json",
                         httplib::Headers h = {}) {
        // Origin is added only when the caller gave none, so a test can send a foreign or an empty
        // one.
        if (h.find("Origin") == h.end()) h.emplace("Origin", origin());
        return cli_.Post(path, h, body, type);
    }
    // Sets a parameter with {"value": v}.
    httplib::Result set(const std::string &name, const json &v, int camera = 0) {
        // The name goes into the path unescaped, so a test can pass its own "%3A". A string v
        // stays a JSON string: "40" is sent as {"value":"40"}.
        return post("/api/cameras/" + std::to_string(camera) + "/params/" + name, json{{"value", v}}.dump());
    }
    json getJson(const std::string &path) {
        auto r = get(path);
        EXPECT_TRUE(r) << path;
        if (!r) return {};
        EXPECT_EQ(r->status, 200) << path << ": " << r->body;
        // With exceptions off, a body that is not JSON gives a discarded value instead of a throw.
        return json::parse(r->body, nullptr, false);
    }
    int port() const { return port_; }

private:
    int port_;
    httplib::Client cli_;
};

}  // namespace servetest
