// The server's bounds on what a client sends: a body past the limit is refused as it
// arrives (with a length or chunked), and slow clients do not keep the API from answering.
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ServeFixture.h"

namespace {

using servetest::Api;
using servetest::json;
using namespace std::chrono_literals;

// A client connection written byte by byte, as a browser never would.
class Raw {
public:
    explicit Raw(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Raw() {
        if (fd_ >= 0) ::close(fd_);
    }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool connected() const { return connected_; }
    // False once the server has closed or reset the connection.
    bool send(const std::string &s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // What the server sent until it closed, or until `bound` passed without the head of a reply.
    std::string reply(std::chrono::milliseconds bound) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            const size_t head = got.find("\r\n\r\n");
            if (head != std::string::npos && got.find("}", head) != std::string::npos) break;
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string head(int port, const std::string &path, const std::string &extra) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nOrigin: " + origin +
           "\r\nContent-Type: application/json\r\n" + extra + "\r\n";
}

int statusOf(const std::string &reply) {
    if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
}

class RequestBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = servetest::startServer({{0x00001A28, "CAM0", ZYEMU_LENS_NONE}}, 256, 128).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        zyemu_reset();
    }
    static zyserve::Server *server_;
};
zyserve::Server *RequestBounds::server_ = nullptr;

// The refusal comes while the client is still sending: the rest of the body is never awaited.
TEST_F(RequestBounds, ABodyPastTheLimitIsRefusedAsItArrives) {
    const int port = server_->port();
    struct Case {
        const char *what, *extra, *start;
    };
    const Case cases[] = {
        {"announced length", "Content-Length: 104857600\r\n", "{\"value\": \""},
        {"one large chunk", "Transfer-Encoding: chunked\r\n", "6400000\r\n{\"value\": \""},
    };
    for (const Case &c : cases) {
        Raw raw(port);
        ASSERT_TRUE(raw.connected()) << c.what;
        ASSERT_TRUE(raw.send(head(port, "/api/cameras/0/params/exposure", c.extra) + c.start)) << c.what;
        // Past the limit, but far short of what was announced: the server must not wait for more.
        raw.send(std::string(8192, '1'));
        const std::string r = raw.reply(30s);
        EXPECT_EQ(statusOf(r), 413) << c.what << ": " << r;
        EXPECT_NE(r.find("too large"), std::string::npos) << c.what << ": " << r;
    }
    // Many small chunks add up the same way.
    Raw raw(port);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(head(port, "/api/cameras/0/params/exposure", "Transfer-Encoding: chunked\r\n")));
    for (int i = 0; i < 80 && raw.send("40\r\n" + std::string(64, '1') + "\r\n"); ++i) {
    }
    const std::string r = raw.reply(30s);
    EXPECT_EQ(statusOf(r), 413) << r;
}

TEST_F(RequestBounds, ASmallChunkedBodyAndAnEmptyBodyAreServedABrokenOneRefused) {
    const int port = server_->port();
    const std::string body = R"({"value": 1500})";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    Raw chunked(port);
    ASSERT_TRUE(chunked.connected());
    ASSERT_TRUE(chunked.send(head(port, "/api/cameras/0/params/exposure", "Transfer-Encoding: chunked\r\n") + size +
                             "\r\n" + body + "\r\n0\r\n\r\n"));
    std::string r = chunked.reply(30s);
    ASSERT_EQ(statusOf(r), 200) << r;
    EXPECT_NE(r.find("\"name\":\"exposure\""), std::string::npos) << r;
    // A POST with neither a length nor chunks has no body (as curl -X POST sends it).
    Raw empty(port);
    ASSERT_TRUE(empty.connected());
    ASSERT_TRUE(empty.send(head(port, "/api/cameras/0/start", "")));
    r = empty.reply(30s);
    ASSERT_EQ(statusOf(r), 200) << r;
    EXPECT_NE(r.find("\"running\":true"), std::string::npos) << r;
    server_->camera(0).stop();
    // Chunks that do not parse are a broken body, not a large one.
    Raw broken(port);
    ASSERT_TRUE(broken.connected());
    ASSERT_TRUE(broken.send(head(port, "/api/cameras/0/params/exposure", "Transfer-Encoding: chunked\r\n") +
                            "zz\r\n{}\r\n0\r\n\r\n"));
    r = broken.reply(30s);
    EXPECT_EQ(statusOf(r), 400) << r;
}

// Far more slow clients than the server has threads in reserve, each sending a byte now and
// then, for as long as the test needs them (30 s at most): the API answers meanwhile.
TEST_F(RequestBounds, SlowClientsDoNotKeepTheApiFromAnswering) {
    const int port = server_->port();
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<Raw>(port));
        ASSERT_TRUE(slow.back()->connected()) << i;
        slow.back()->send("GET /api/cameras HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ");
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!done && std::chrono::steady_clock::now() < end) {
            for (auto &s : slow) s->send("a");
            std::this_thread::sleep_for(200ms);  // the pace of a slow client, not a wait for another thread
        }
    });
    Api api(port);
    for (int i = 0; i < 3; ++i) {
        auto r = api.get("/api/cameras");
        EXPECT_TRUE(r) << "no answer while slow clients are connected (" << i << ")";
        if (!r) break;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(json::parse(r->body)["cameras"].size(), 1u);
    }
    done = true;
    trickle.join();

}

}  // namespace
