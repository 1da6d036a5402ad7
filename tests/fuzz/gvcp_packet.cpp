// The GigE Vision control channel's packet parser and dispatcher. Input: datagrams, each one byte
// (bits 0..1 the sender: two applications of one host and one of another; bit 2: time moves on by
// more than a heartbeat timeout first), two bytes of length (big-endian), then the datagram.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "ControlChannel.h"
#include "Gev.h"

using namespace gev;

namespace {

class Space : public RegisterSpace {
public:
    uint16_t check(uint32_t address, size_t bytes, bool write) const override {
        if (address < 0x10000 || address >= 0x10040) return kInvalidAddress;
        if (address % 4 != 0) return kBadAlignment;
        if (address + bytes > 0x10040) return kInvalidAddress;
        return write && address == 0x10004 ? kWriteProtect : kSuccess;
    }
    uint16_t read(uint32_t address, uint8_t *out, size_t bytes) override {
        if (check(address, bytes, false) != kSuccess) std::abort();  // the channel checks first
        std::memset(out, 0, bytes);
        return kSuccess;
    }
    uint16_t write(uint32_t address, const uint8_t *, size_t bytes) override {
        if (check(address, bytes, true) != kSuccess) std::abort();
        ++writes;
        return kSuccess;
    }
    bool slow(uint32_t address) const override { return address == 0x10008; }
    const std::string &xml() const override { return text; }
    const char *xmlName() const override { return "fuzz.xml"; }
    int writes = 0;
    std::string text = "<RegisterDescription/>";
};

class Hooks : public ChannelHooks {
public:
    void controlLost() override {}
    void fireTestPacket(const StreamTarget &t) override {
        if (t.packet_size < ControlChannel::kMinPacketSize || t.packet_size > ControlChannel::kMaxPacketSize)
            std::abort();
    }
    void resend(uint16_t, uint32_t first, uint32_t last) override {
        if (first > 0xFFFFFF || last > 0xFFFFFF) std::abort();
    }
    uint16_t streamSourcePort() const override { return 1; }
    uint64_t timestamp() const override { return 0; }
};

const Peer kPeers[4] = {{0x7F000001, 1000}, {0x7F000001, 1001}, {0x7F000002, 1000}, {0x7F000001, 1000}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Space space;
    Hooks hooks;
    size_t replies = 0;
    ControlChannel channel(space, hooks, Identity{}, [&](const uint8_t *d, size_t n, const Peer &) {
        if (n < kHeaderBytes || n > kMaxControlBytes || get16(d + 4) != n - kHeaderBytes) std::abort();
        ++replies;
    });
    uint64_t now = 0;
    size_t at = 0;
    while (at + 3 <= size) {
        uint8_t how = data[at];
        size_t n = std::min<size_t>(get16(data + at + 1), size - at - 3);
        const uint8_t *packet = data + at + 3;
        at += 3 + n;
        if (how & 4) now += ControlChannel::kDefaultHeartbeatMs + 1;
        channel.tick(now);
        const Peer &from = kPeers[how & 3];
        bool controller = channel.controlled() && channel.controller() == from;
        int writes = space.writes;
        replies = 0;
        channel.handle(packet, n, from, now);
        // Only the controller changes the camera; each command has one answer, a slow one two.
        if (!controller && !(channel.controlled() && channel.controller() == from) && space.writes != writes)
            std::abort();
        if (replies > 2 || (replies == 2 && space.writes == writes)) std::abort();
    }
    return 0;
}
