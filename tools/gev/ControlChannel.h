// The control channel: one GVCP datagram in, its acknowledgement out. Bootstrap registers, the
// GenICam description in device memory, control privilege and heartbeat; everything else is the
// register space's. Single-threaded: the server's control thread calls handle() and tick().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RegisterSpace.h"

namespace gev {

struct Peer {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const Peer &o) const { return address == o.address && port == o.port; }
    bool operator!=(const Peer &o) const { return !(*this == o); }
};

struct Identity {
    std::string manufacturer, model, version, info, serial, user_name;
    uint64_t mac = 0;
    uint32_t ip = 0, mask = 0xFF000000u;
};

// Where the stream goes, as the controller set it.
struct StreamTarget {
    uint32_t address = 0;
    uint16_t port = 0;
    uint32_t packet_size = 1500;  // IP packet bytes, as the register holds it
    uint32_t delay = 0;
};

// What the channel needs of the rest of the server.
class ChannelHooks {
public:
    virtual ~ChannelHooks() = default;
    // The controller went away (released, or its heartbeat stopped): streaming must stop.
    virtual void controlLost() = 0;
    virtual void fireTestPacket(const StreamTarget &target) = 0;
    virtual void resend(uint16_t block, uint32_t first, uint32_t last) = 0;
    virtual uint16_t streamSourcePort() const = 0;
    virtual uint64_t timestamp() const = 0;  // device ticks
};

class ControlChannel {
public:
    using Send = std::function<void(const uint8_t *data, size_t bytes, const Peer &to)>;
    static constexpr uint32_t kXmlAddress = 0x00100000;
    static constexpr uint32_t kMinPacketSize = 576;
    static constexpr uint32_t kMaxPacketSize = 65000;
    static constexpr uint32_t kDefaultHeartbeatMs = 3000;
    static constexpr uint32_t kMinHeartbeatMs = 500;
    static constexpr uint32_t kTickFrequency = 1000000;  // board time is in microseconds
    static constexpr uint16_t kPendingMs = 5000;

    ControlChannel(RegisterSpace &space, ChannelHooks &hooks, Identity identity, Send send,
                   uint32_t packet_size = 1500);

    // One datagram from `from`, `now_ms` a monotonic clock.
    void handle(const uint8_t *data, size_t bytes, const Peer &from, uint64_t now_ms);
    // Ends control whose heartbeat ran out.
    void tick(uint64_t now_ms);
    // Milliseconds until the controller's heartbeat runs out (-1 when there is no controller).
    long untilExpiry(uint64_t now_ms) const;

    bool controlled() const { return privilege_ != 0; }
    const Peer &controller() const { return controller_; }
    const StreamTarget &target() const { return target_; }

private:
    struct Request {
        uint8_t flags;
        uint16_t command, id;
        const uint8_t *data;
        size_t bytes;
    };
    void dispatch(const Request &r, const Peer &from);
    void ack(const Peer &to, uint16_t status, uint16_t command, uint16_t id, const uint8_t *data, size_t bytes);
    void readRegisters(const Request &r, const Peer &from);
    void writeRegisters(const Request &r, const Peer &from);
    void readMemory(const Request &r, const Peer &from);
    void writeMemory(const Request &r, const Peer &from);
    void discovery(const Request &r, const Peer &from);
    void packetResend(const Request &r, const Peer &from);

    // Bootstrap, feature registers and the description, by address.
    uint16_t checkRead(uint32_t address, size_t bytes) const;
    uint16_t checkWrite(uint32_t address, size_t bytes, const Peer &from) const;
    uint16_t readAny(uint32_t address, uint8_t *out, size_t bytes);
    uint16_t writeWord(uint32_t address, uint32_t value, const Peer &from);
    void bootstrapImage(uint8_t *image) const;
    bool bootstrapWritable(uint32_t address) const;
    bool packetSizeFeature(uint32_t address) const;
    void setPacketSize(uint32_t value);
    bool mayRead(const Peer &from) const;
    void release();
    void pending(const Request &r, const Peer &to, uint32_t address);

    RegisterSpace &space_;
    ChannelHooks &hooks_;
    Identity identity_;
    Send send_;
    std::string url_;
    std::string xml_;  // padded to whole words
    StreamTarget target_;
    uint32_t heartbeat_ms_ = kDefaultHeartbeatMs;
    uint32_t privilege_ = 0;
    uint32_t gvcp_config_ = 0;
    uint64_t latched_ = 0;
    Peer controller_;
    uint64_t last_seen_ms_ = 0;
    uint64_t now_ms_ = 0;
    // The last acknowledgement, sent again for a retried command instead of doing it twice.
    Peer last_peer_;
    uint16_t last_id_ = 0;
    std::vector<uint8_t> last_ack_;
};

}  // namespace gev
