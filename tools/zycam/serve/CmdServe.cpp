// zycam serve: the live view in a browser.
#include "CmdServe.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Guard.h"
#include "ServedParams.h"
#include "Server.h"
#include "zyclient/Error.h"
#include "zyclient/Setting.h"

namespace zyserve {
namespace {

// Lock-free, so the handler may set it and the watcher thread read it.
std::atomic<bool> g_stop{false};
// Only sets the flag, as very little may be called from a signal handler; the watcher thread in
// cmdServe does the actual stopping.
void onSignal(int) { g_stop.store(true); }

int usage() {
    std::fputs(
        "usage: zycam serve [--camera CAMERA] [--bind ADDRESS] [--port PORT] [NAME=VALUE...]\n"
        "  serves the live view on http://ADDRESS:PORT/ (default 127.0.0.1:8080); every camera\n"
        "  unless --camera names one; NAME=VALUE settings are made on each camera first\n",
        stderr);
    return 2;
}

// Applies NAME=VALUE through the same allow-list as the server's requests.
int applySettings(zy::Device &dev, const std::vector<zy::Setting> &settings) {
    // Stops at the first setting that fails. Those before it stay made, on this camera and on the
    // cameras already done.
    for (const zy::Setting &s : settings) {
        if (findServed(s.name) == nullptr) {
            std::fprintf(stderr,
                         "zycam serve: %s: status 100 (ZY_STATUS_UNKNOWN_NAME): not a parameter the server offers\n",
                         s.name.c_str());
            return 1;
        }
        if (const uint32_t st = zy::applySetting(dev, s)) {
            // The Error is built for its text only and is not thrown.
            std::fprintf(stderr, "zycam serve: %s\n", zy::Error(st, s.name).what());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Parses the arguments, opens the cameras, applies the settings, starts the first camera and
// serves until a signal comes or the server ends by itself. Wrong arguments give 2, a failure
// before serving gives 1, and a finished run gives 0.
int cmdServe(int argc, char **argv, FILE *out, const std::string &named, std::function<bool()> keep_flash) {
    ServerOptions o;
    o.keep_flash = std::move(keep_flash);
    std::string camera = named;
    std::vector<zy::Setting> settings;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that comes last, without its value, matches none of the option branches and
        // falls through to the setting test.
        const bool has_value = i + 1 < argc;
        if (a == "--camera" && has_value) {
            camera = argv[++i];
        } else if (a == "--bind" && has_value) {
            o.bind = argv[++i];
        } else if (a == "--port" && has_value) {
            char *end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            // strtol leaves end at the first character it cannot use, so "80x" is refused there;
            // an empty text reads as 0 and fails the range.
            if (*end != '\0' || port < 1 || port > 65535) return usage();
            o.port = static_cast<int>(port);
        } else if (zy::Setting s; zy::parseSetting(a, &s)) {
            settings.push_back(std::move(s));
        } else {
            return usage();
        }
    }
    std::vector<std::unique_ptr<CameraSession>> sessions;
    try {
        if (!camera.empty()) {
            sessions.push_back(std::make_unique<CameraSession>(zy::Device::fromText(camera)));
        } else {
            for (const zy::CameraInfo &c : zy::cameras())
                sessions.push_back(std::make_unique<CameraSession>(zy::Device(c.index)));
        }
    } catch (const zy::Error &e) {
        // One camera that fails to open ends the command, even when others opened; their sessions
        // are closed as the vector goes out of scope.
        std::fprintf(stderr, "zycam serve: %s\n", e.what());
        return 1;
    }
    // Can only be empty when no camera was named and none was listed, since a named one either
    // adds a session or throws.
    if (sessions.empty()) {
        std::fprintf(stderr, "zycam serve: status 56 (%s): %s\n", zy::statusName(56), zy::statusSentence(56));
        return 1;
    }
    // These go straight to the device, past the session's lock and its stream restart, so they
    // have to come before start().
    for (auto &s : sessions)
        if (int rc = applySettings(s->device(), settings)) return rc;
    // A failed start is reported but does not end the command: the server still comes up. Only the
    // first camera is started here.
    if (const uint32_t st = sessions.front()->start())
        std::fprintf(stderr, "zycam serve: start: status %u (%s): %s\n", st, zy::statusName(st),
                     zy::statusSentence(st));

    Server server(std::move(sessions), o);
    if (!server.bind()) {
        std::fprintf(stderr, "zycam serve: cannot listen on %s port %d\n", o.bind.c_str(), o.port);
        return 1;
    }
    if (!isLoopback(o.bind))
        std::fprintf(stderr,
                     "zycam serve: warning: listening on %s, not only this machine: whoever reaches this port "
                     "can watch and control the cameras\n",
                     o.bind.c_str());
    // An IPv6 address needs brackets in a URL to keep its colons apart from the port's: "::1" is
    // shown as "[::1]".
    const std::string shown = o.bind.find(':') != std::string::npos ? "[" + o.bind + "]" : o.bind;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::fprintf(out, "zycam serve: live view on http://%s:%d/ (Ctrl-C ends it)\n", shown.c_str(), server.port());
    std::fflush(out);
    std::atomic<bool> done{false};
    // Polls every 100 ms, so a signal takes up to about that long to reach server.stop().
    std::thread watcher([&] {
        while (!done && !g_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    });
    server.run();
    // Lets the watcher leave its loop when run() returned without a signal; otherwise the join
    // would wait for one.
    done = true;
    watcher.join();
    return 0;
}

}  // namespace zyserve
