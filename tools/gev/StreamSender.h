// The stream channel's sender: one block (leader, payload packets of the negotiated size, trailer)
// per image, and the packets of the last blocks kept, within a byte budget, for resend requests.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ControlChannel.h"
#include "Socket.h"

namespace gev {

struct BlockInfo {
    uint64_t timestamp = 0;
    uint32_t format = 0, width = 0, height = 0, offset_x = 0, offset_y = 0;
};

// An image's bytes, in words so that 16-bit samples can be written in place.
struct Payload {
    std::vector<uint16_t> words;
    size_t bytes = 0;
    uint8_t *data() { return reinterpret_cast<uint8_t *>(words.data()); }
    const uint8_t *data() const { return reinterpret_cast<const uint8_t *>(words.data()); }
};

class StreamSender {
public:
    // The history keeps at most `history_bytes` of payload, but always the last block.
    StreamSender(port::UdpSocket &socket, size_t history_bytes);

    // A payload of `bytes` for the next block, recycled from the history where it is full.
    std::shared_ptr<Payload> take(size_t bytes);
    // Sends the block and keeps it; false when the socket refused packets. With `spread_s`, the
    // packets go out over that time at least, so that a receiver's socket buffer does not take a
    // whole frame at once.
    bool send(uint16_t block, const BlockInfo &info, std::shared_ptr<Payload> payload, const StreamTarget &target,
              double spread_s = 0);
    // Packets first..last of a kept block again, or packets saying they are unavailable.
    void resend(uint16_t block, uint32_t first, uint32_t last);
    void testPacket(const StreamTarget &target);
    void clear();

    static size_t dataPerPacket(uint32_t packet_size) { return packet_size - kIpUdpBytesOf - 8; }
    size_t historyBytes() const;

private:
    static constexpr size_t kIpUdpBytesOf = 28;
    struct Sent {
        uint16_t block;
        BlockInfo info;
        std::shared_ptr<Payload> payload;
        StreamTarget target;
    };
    size_t sendPackets(const Sent &s, uint32_t first, uint32_t last, uint16_t status, double rate = 0);
    static constexpr double kMinRate = 20e6;  // bytes per second
    static constexpr double kMaxRate = 20e9;
    static constexpr size_t kPacedChunk = 16;

    port::UdpSocket &socket_;
    size_t budget_;
    mutable std::mutex mutex_;  // history
    std::deque<Sent> history_;
    size_t held_ = 0;
    std::mutex send_mutex_;  // the packet scratch below; resends and blocks come from two threads
    std::vector<uint8_t> headers_;
    std::vector<port::Datagram> datagrams_;
    std::atomic<bool> congested_{false};
    double rate_ = 0;  // bytes per second the blocks are paced to, 0: unpaced; the stream thread's
};

}  // namespace gev
