// IPv4 UDP sockets for the tools and the tests, on POSIX systems and on Windows (Winsock).
// Addresses and ports are in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <netinet/udp.h>
#endif
#endif

namespace port {

#if defined(_WIN32)
using SocketHandle = SOCKET;
// SOCKET is unsigned on Windows, so "no socket" must be tested by comparing with this constant,
// not by looking for a negative value.
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
#endif

// Once per process before the first socket; true when sockets can be used.
inline bool startSockets() {
#if defined(_WIN32)
    // The function-local static runs WSAStartup on the first call only, even with several threads
    // arriving at once, and keeps its result. UdpSocket::open can therefore call this function
    // every time.
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
#else
    return true;
#endif
}

// "a.b.c.d" to an address; false for anything else.
inline bool parseIPv4(const std::string &text, uint32_t *address) {
    in_addr a{};
    // inet_pton takes exactly four decimal parts, so short forms such as "127.1" fail. On failure
    // *address keeps its old value.
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    *address = ntohl(a.s_addr);
    return true;
}

inline std::string ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

inline bool isLoopback(uint32_t address) { return (address >> 24) == 127; }

// One datagram of a batch: up to two pieces sent as one datagram.
struct Datagram {
    // Both pointers are borrowed, so the bytes must stay in place until sendBatch returns. With
    // body_bytes at 0 the body is ignored and only the head is sent.
    const void *head = nullptr;
    size_t head_bytes = 0;
    const void *body = nullptr;
    size_t body_bytes = 0;
};

// Owns one socket handle and closes it on destruction, which is why copying is disabled: two
// copies would close the same handle. Apart from open, close and isOpen, the methods expect a
// successful open first. The socket stays in blocking mode, so receive takes its own steps not to
// wait.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    ~UdpSocket() { close(); }

    // Opens and binds; port 0 picks an ephemeral one. False with the system's reason.
    bool open(uint32_t address, uint16_t port, std::string *error) {
        // An object that is already open drops its old socket first, so open can be used again to
        // rebind.
        close();
        if (!startSockets()) return fail(error, "sockets unavailable");
        fd_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (fd_ == kNoSocket) return fail(error, "socket");
        sockaddr_in sa = endpoint(address, port);
        if (::bind(fd_, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
            // The reason is taken before close(), which may overwrite the system's last error.
            std::string why = lastError("bind " + ipv4Text(address) + ":" + std::to_string(port));
            close();
            if (error) *error = why;
            return false;
        }
        return true;
    }
    bool isOpen() const { return fd_ != kNoSocket; }

    void close() {
        if (fd_ == kNoSocket) return;
#if defined(_WIN32)
        ::closesocket(fd_);
#else
        ::close(fd_);
#endif
        // Resetting the handle makes a second close, or the destructor after a close, do nothing.
        fd_ = kNoSocket;
    }

    // Tells which port the system chose after open with port 0. Returns 0 when the name cannot be
    // read.
    uint16_t localPort() const {
        sockaddr_in sa{};
        socklen_type len = sizeof sa;
        if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return 0;
        return ntohs(sa.sin_port);
    }

    // Best effort: the results are ignored, and the system may grant a different size than the one
    // asked for.
    void setBuffers(int bytes) {
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&bytes), sizeof bytes);
    }

    // True when a datagram can be read within timeout_ms.
    bool waitReadable(int timeout_ms) const {
#if defined(_WIN32)
        WSAPOLLFD p{fd_, POLLRDNORM, 0};
        return WSAPoll(&p, 1, timeout_ms) > 0;
#else
        pollfd p{fd_, POLLIN, 0};
        int r;
        // A signal makes poll return early with EINTR, which is neither a timeout nor a readable
        // socket, so the wait is started again.
        do {
            r = ::poll(&p, 1, timeout_ms);
        } while (r < 0 && errno == EINTR);
        return r > 0;
#endif
    }

    // One datagram (cut to `capacity`), or -1 when none is waiting. `full` is the datagram's size
    // where the system tells it (a longer one than the buffer), else the bytes read.
    long receive(void *buffer, size_t capacity, uint32_t *address, uint16_t *port, size_t *full = nullptr) {
        sockaddr_in sa{};
        socklen_type len = sizeof sa;
#if defined(_WIN32)
        if (!waitReadable(0)) return -1;  // recvfrom would wait: the socket blocks
        int n = ::recvfrom(fd_, static_cast<char *>(buffer), static_cast<int>(capacity), 0,
                           reinterpret_cast<sockaddr *>(&sa), &len);
        // Winsock fills the buffer but reports an error for a longer datagram, without its real
        // size. One more than the capacity marks it as cut: with a 1500-byte buffer, full becomes
        // 1501 and 1500 is returned.
        if (n < 0 && WSAGetLastError() == WSAEMSGSIZE) n = static_cast<int>(capacity) + 1;
        if (full) *full = n > 0 ? static_cast<size_t>(n) : 0;
        if (n > static_cast<int>(capacity)) n = static_cast<int>(capacity);
#else
        // MSG_DONTWAIT keeps this call from blocking. Where MSG_TRUNC yields the real length, a
        // 9000-byte datagram read into 1500 bytes sets full to 9000 and returns 1500.
        ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sa), &len);
        if (full) *full = n > 0 ? static_cast<size_t>(n) : 0;
        if (n > static_cast<ssize_t>(capacity)) n = static_cast<ssize_t>(capacity);
#endif
        // An empty datagram is valid and returns 0, so callers must test for a negative result. On
        // -1 the address and port are left as they were.
        if (n < 0) return -1;
        if (address) *address = ntohl(sa.sin_addr.s_addr);
        if (port) *port = ntohs(sa.sin_port);
        return static_cast<long>(n);
    }

    // True means the system accepted the whole datagram, not that it arrived.
    bool sendTo(const void *data, size_t bytes, uint32_t address, uint16_t port) {
        sockaddr_in sa = endpoint(address, port);
#if defined(_WIN32)
        return ::sendto(fd_, static_cast<const char *>(data), static_cast<int>(bytes), 0,
                        reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == static_cast<int>(bytes);
#else
        ssize_t n;
        do {
            n = ::sendto(fd_, data, bytes, 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
        } while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(bytes);
#endif
    }

    // Sends the datagrams in order to one destination (sendmmsg where the system has it); the number
    // sent. A full send buffer is waited for, up to 100 ms per datagram, so a burst is not dropped here.
    size_t sendBatch(const Datagram *d, size_t count, uint32_t address, uint16_t port) {
        sockaddr_in sa = endpoint(address, port);
#if defined(__linux__)
        // One system call takes up to 64 datagrams: 150 go out as 64, 64 and 22 when each call is
        // fully accepted.
        constexpr size_t kBatch = 64;
        mmsghdr msgs[kBatch];
        iovec iov[kBatch][2];
        size_t done = 0;
        while (done < count) {
            size_t n = count - done < kBatch ? count - done : kBatch;
            for (size_t i = 0; i < n; ++i) {
                const Datagram &g = d[done + i];
                // iovec has no const form; the casts are needed although sending only reads the
                // bytes.
                iov[i][0] = {const_cast<void *>(g.head), g.head_bytes};
                iov[i][1] = {const_cast<void *>(g.body), g.body_bytes};
                // The array is uninitialised at first and reused on later rounds, so each header
                // is cleared before its fields are set.
                msgs[i] = {};
                msgs[i].msg_hdr.msg_name = &sa;
                msgs[i].msg_hdr.msg_namelen = sizeof sa;
                msgs[i].msg_hdr.msg_iov = iov[i];
                msgs[i].msg_hdr.msg_iovlen = g.body_bytes ? 2 : 1;
            }
            int r = ::sendmmsg(fd_, msgs, static_cast<unsigned>(n), 0);
            if (r < 0) {
                if (errno == EINTR) continue;
                // A full buffer or queue is worth another try once the socket turns writable.
                // Another error, or a wait that runs out, ends the batch, and the caller sees a
                // count below the one it passed.
                if ((errno == EAGAIN || errno == ENOBUFS) && waitWritable(100)) continue;
                break;
            }
            // The call may accept fewer than n. If 40 of 64 went out, the next round rebuilds its
            // messages from datagram 40, so order is kept and none is sent twice.
            done += static_cast<size_t>(r);
        }
        return done;
#else
        size_t done = 0;
        // A break skips the increment, so done counts only datagrams that were sent.
        for (; done < count; ++done) {
            const Datagram &g = d[done];
            if (g.body_bytes == 0) {
                if (!sendTo(g.head, g.head_bytes, address, port)) break;
                continue;
            }
#if defined(_WIN32)
            // The two buffers are gathered into one datagram without copying them together first.
            WSABUF bufs[2] = {{static_cast<ULONG>(g.head_bytes), static_cast<CHAR *>(const_cast<void *>(g.head))},
                              {static_cast<ULONG>(g.body_bytes), static_cast<CHAR *>(const_cast<void *>(g.body))}};
            DWORD sent = 0;
            if (WSASendTo(fd_, bufs, 2, &sent, 0, reinterpret_cast<const sockaddr *>(&sa), sizeof sa, nullptr,
                          nullptr) != 0)
                break;
#else
            iovec iov[2] = {{const_cast<void *>(g.head), g.head_bytes}, {const_cast<void *>(g.body), g.body_bytes}};
            msghdr m{};
            m.msg_name = &sa;
            m.msg_namelen = sizeof sa;
            m.msg_iov = iov;
            m.msg_iovlen = 2;
            if (::sendmsg(fd_, &m, 0) < 0) break;
#endif
        }
        return done;
#endif
    }

private:
#if defined(_WIN32)
    using socklen_type = int;
#else
    using socklen_type = socklen_t;
#endif
    // Together with the conversions in localPort and receive, this keeps network byte order inside
    // the class.
    static sockaddr_in endpoint(uint32_t address, uint16_t port) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(address);
        sa.sin_port = htons(port);
        return sa;
    }
    static bool fail(std::string *error, const char *what) {
        if (error) *error = lastError(what);
        return false;
    }
    // Reads the calling thread's last socket error, so it must run before another system call can
    // replace it.
    static std::string lastError(const std::string &what) {
#if defined(_WIN32)
        return what + ": Winsock error " + std::to_string(WSAGetLastError());
#else
        return what + ": " + std::strerror(errno);
#endif
    }
#if defined(__linux__)
    bool waitWritable(int timeout_ms) const {
        pollfd p{fd_, POLLOUT, 0};
        return ::poll(&p, 1, timeout_ms) > 0;
    }
#endif
    // Equals kNoSocket exactly while no socket is owned; isOpen and close rely on this.
    SocketHandle fd_ = kNoSocket;
};

}  // namespace port
