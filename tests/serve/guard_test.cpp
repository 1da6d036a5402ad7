/*
 * Checks which Host and Origin headers the server accepts, given the address and port it is bound
 * to. The Host must name this server, and the Origin must be the http origin of that same Host. No
 * socket is opened; the tests call Guard with plain strings.
 */
#include <gtest/gtest.h>

#include "Guard.h"

namespace {

struct HostCase {
    const char *bind;
    const char *host;
    bool allowed;
};

TEST(Guard, HostMustNameThisServer) {
    // A loopback bind accepts localhost and loopback addresses, a specific address accepts itself,
    // and a wildcard accepts numeric addresses but not a name such as camera.local. The port must
    // match in each case.
    const HostCase cases[] = {
        {"127.0.0.1", "127.0.0.1:8080", true},
        {"127.0.0.1", "localhost:8080", true},
        {"127.0.0.1", "LocalHost:8080", true},
        {"127.0.0.1", "[::1]:8080", true},
        {"127.0.0.1", "127.1.2.3:8080", true},
        {"127.0.0.1", "127.0.0.1:8081", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"127.0.0.1", "evil.example:8080", false},
        {"127.0.0.1", "localhost.evil.example:8080", false},
        {"127.0.0.1", "192.168.1.5:8080", false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", ":8080", false},
        {"127.0.0.1", "127.0.0.1:80x", false},
        {"127.0.0.1", "127.0.0.1:8080:1", false},
        {"127.0.0.1", "[::1:8080", false},
        {"127.0.0.1", "256.0.0.1:8080", false},
        {"10.1.2.3", "10.1.2.3:8080", true},
        {"10.1.2.3", "10.1.2.4:8080", false},
        {"0.0.0.0", "10.1.2.4:8080", true},
        {"0.0.0.0", "camera.local:8080", false},
        {"::", "[fe80::1]:8080", true},
        {"::", "[fe80::1%25eth0]:8080", false},
    };
    for (const HostCase &c : cases) {
        zyserve::Guard g(c.bind, 8080);
        EXPECT_EQ(g.hostAllowed(c.host), c.allowed) << "bind " << c.bind << " host '" << c.host << "'";
    }
}

TEST(Guard, PortEightyMayBeLeftOut) {
    // 80 is the default port of HTTP, which clients leave out of Host; on 8080 a bare address is
    // refused.
    zyserve::Guard g("127.0.0.1", 80);
    EXPECT_TRUE(g.hostAllowed("localhost"));
    EXPECT_TRUE(g.hostAllowed("localhost:80"));
}

TEST(Guard, OriginMustBeThePagesOwn) {
    zyserve::Guard g("127.0.0.1", 8080);
    EXPECT_TRUE(g.originAllowed("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_TRUE(g.originAllowed("http://localhost:8080", "localhost:8080"));
    // Both names mean this machine, but the origin has to match the Host of the same request.
    EXPECT_FALSE(g.originAllowed("http://localhost:8080", "127.0.0.1:8080"));
    EXPECT_FALSE(g.originAllowed("http://evil.example", "127.0.0.1:8080"));
    EXPECT_FALSE(g.originAllowed("null", "127.0.0.1:8080"));
    EXPECT_FALSE(g.originAllowed("", "127.0.0.1:8080"));
    EXPECT_FALSE(g.originAllowed("https://127.0.0.1:8080", "127.0.0.1:8080"));
    // Origin and Host agree here, yet the Host itself is not one of this server's.
    EXPECT_FALSE(g.originAllowed("http://evil.example:8080", "evil.example:8080"));
}

TEST(Guard, LoopbackAddresses) {
    EXPECT_TRUE(zyserve::isLoopback("127.0.0.1"));
    EXPECT_TRUE(zyserve::isLoopback("127.255.0.1"));
    EXPECT_TRUE(zyserve::isLoopback("::1"));
    EXPECT_TRUE(zyserve::isLoopback("localhost"));
    // The wildcard addresses listen on every interface, so they do not count as loopback.
    EXPECT_FALSE(zyserve::isLoopback("0.0.0.0"));
    EXPECT_FALSE(zyserve::isLoopback("128.0.0.1"));
    EXPECT_FALSE(zyserve::isLoopback("::"));
}

}  // namespace
