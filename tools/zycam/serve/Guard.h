// What a request must show before the server looks at it: a Host naming this
// server (so a page of another site cannot reach it by DNS rebinding) and, for
// a write, the Origin of the server's own page.
#pragma once

#include <string>

namespace zyserve {

// The address the server listens on unless told otherwise.
inline constexpr const char *kDefaultBind = "127.0.0.1";

// True for addresses that only this machine reaches (127.0.0.0/8, ::1, localhost).
bool isLoopback(const std::string &address);

class Guard {
public:
    Guard(std::string bind_address, int port);

    // The Host header is "localhost", a loopback address or the bound address (any address
    // literal when bound to all of them), with this server's port.
    bool hostAllowed(const std::string &host) const;
    // For a write: Origin is exactly "http://" followed by the (allowed) Host.
    bool originAllowed(const std::string &origin, const std::string &host) const;

private:
    std::string bind_;
    int port_;
};

}  // namespace zyserve
