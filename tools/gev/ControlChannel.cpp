/*
 * Turns camera control datagrams into register reads and writes, and sends the acknowledgements
 * through a callback. A datagram passes header and retry checks, goes to its command's handler,
 * and the handler checks addresses before touching them, because readAny() and writeWord() do no
 * range checks of their own. An address belongs to the bootstrap registers, the description text,
 * a packet-size feature kept here, or else the register space. Handlers and tick() share the
 * controller, its privilege and when it was last heard; unless tick() is called regularly, a
 * silent controller keeps control.
 */
#include "ControlChannel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Gev.h"

namespace gev {

namespace {

// The image must arrive zeroed: only the text is copied, and the zeros already there end it. A
// 16-byte field takes at most 15 characters.
void putText(uint8_t *image, uint32_t address, size_t size, const std::string &text) {
    // Zero-terminated within its field.
    std::memcpy(image + address, text.data(), std::min(text.size(), size - 1));
}

bool aligned(uint32_t address, size_t bytes) { return address % 4 == 0 && bytes % 4 == 0; }

}  // namespace

// The description is copied and padded once, here. The space and the hooks are held by reference,
// so they must outlive the channel.
ControlChannel::ControlChannel(RegisterSpace &space, ChannelHooks &hooks, Identity identity, Send send,
                               uint32_t packet_size)
    : space_(space), hooks_(hooks), identity_(std::move(identity)), send_(std::move(send)) {
    xml_ = space_.xml();
    // Whitespace after the root element keeps the text a whole number of words.
    while (xml_.size() % 4 != 0) xml_ += '\n';
    char url[128];
    // The size is taken after padding: 1001 bytes of text become 1004, written as 3ec in
    // hexadecimal.
    std::snprintf(url, sizeof url, "Local:%s;%x;%x", space_.xmlName(), kXmlAddress, static_cast<unsigned>(xml_.size()));
    url_ = url;
    target_.packet_size = std::min(std::max(packet_size, kMinPacketSize), kMaxPacketSize) / 4 * 4;
}

void ControlChannel::handle(const uint8_t *data, size_t bytes, const Peer &from, uint64_t now_ms) {
    now_ms_ = now_ms;
    if (bytes < kHeaderBytes || data[0] != kCommandKey) {
        // Not a command: told so, with whatever identification it carries.
        uint16_t command = bytes >= 4 ? get16(data + 2) : 0;
        uint16_t id = bytes >= 8 ? get16(data + 6) : 0;
        // Setting the low bit turns a command code into its acknowledgement's, 0x0080 into 0x0081.
        ack(from, kInvalidHeader, static_cast<uint16_t>(command | 1), id, nullptr, 0);
        return;
    }
    Request r{data[1], get16(data + 2), get16(data + 6), data + kHeaderBytes, bytes - kHeaderBytes};
    size_t declared = get16(data + 4);
    // Any datagram with the command key from the controller's address and port keeps control
    // alive, even one refused below or answered as a retry.
    if (controlled() && from == controller_) last_seen_ms_ = now_ms;
    if (bytes > kMaxControlBytes || declared != r.bytes || declared % 4 != 0) {
        ack(from, kInvalidHeader, static_cast<uint16_t>(r.command | 1), r.id, nullptr, 0);
        return;
    }
    // A retry is recognised by sender and request id; id 0 never matches. A retried write with the
    // test-packet bit thus fires one packet, not two.
    if (r.id != 0 && from == last_peer_ && r.id == last_id_ && !last_ack_.empty()) {
        send_(last_ack_.data(), last_ack_.size(), from);
        return;
    }
    dispatch(r, from);
}

void ControlChannel::dispatch(const Request &r, const Peer &from) {
    switch (r.command) {
    case kDiscoveryCmd: discovery(r, from); return;
    case kReadRegCmd: readRegisters(r, from); return;
    case kWriteRegCmd: writeRegisters(r, from); return;
    case kReadMemCmd: readMemory(r, from); return;
    case kWriteMemCmd: writeMemory(r, from); return;
    case kPacketResendCmd: packetResend(r, from); return;
    default: ack(from, kNotImplemented, static_cast<uint16_t>(r.command | 1), r.id, nullptr, 0); return;
    }
}

void ControlChannel::ack(const Peer &to, uint16_t status, uint16_t command, uint16_t id, const uint8_t *data,
                         size_t bytes) {
    uint8_t packet[kMaxControlBytes];
    // The largest accepted request, 540 payload bytes or 135 register addresses, is answered with
    // 540 bytes of values, which just fits.
    bytes = std::min(bytes, sizeof packet - kHeaderBytes);
    put16(packet, status);
    put16(packet + 2, command);
    put16(packet + 4, static_cast<uint32_t>(bytes));
    put16(packet + 6, id);
    if (bytes) std::memcpy(packet + kHeaderBytes, data, bytes);
    send_(packet, kHeaderBytes + bytes, to);
    last_peer_ = to;
    last_id_ = id;
    last_ack_.assign(packet, packet + kHeaderBytes + bytes);
}

void ControlChannel::discovery(const Request &r, const Peer &from) {
    uint8_t image[reg::kEnd] = {};
    bootstrapImage(image);
    ack(from, kSuccess, kDiscoveryAck, r.id, image, reg::kDiscoveryBytes);
}

void ControlChannel::readRegisters(const Request &r, const Peer &from) {
    uint8_t values[kMaxControlBytes];
    size_t n = r.bytes / 4;
    uint16_t status = r.bytes == 0 ? kInvalidParameter : mayRead(from) ? kSuccess : kAccessDenied;
    size_t done = 0;
    // Stops at the first refused address, and the values before it still go out: if the third of
    // three fails, the answer has the error status and 8 bytes.
    for (; status == kSuccess && done < n; ++done) {
        uint32_t address = get32(r.data + 4 * done);
        status = checkRead(address, 4);
        if (status == kSuccess) status = readAny(address, values + 4 * done, 4);
        if (status != kSuccess) break;
    }
    ack(from, status, kReadRegAck, r.id, values, 4 * done);
}

// The check of all pairs includes privilege, so a peer without control cannot take it and write
// other registers in the same request.
void ControlChannel::writeRegisters(const Request &r, const Peer &from) {
    size_t n = r.bytes / 8;
    uint16_t status = r.bytes == 0 || r.bytes % 8 != 0 ? kInvalidParameter : kSuccess;
    // Every address is checked before the first write, so a refused one changes nothing.
    for (size_t i = 0; status == kSuccess && i < n; ++i) status = checkWrite(get32(r.data + 8 * i), 4, from);
    size_t done = 0;
    if (status == kSuccess) {
        for (; done < n; ++done) {
            uint32_t address = get32(r.data + 8 * done);
            if (space_.slow(address)) pending(r, from, address);
            status = writeWord(address, get32(r.data + 8 * done + 4), from);
            if (status != kSuccess) break;
        }
    }
    uint8_t index[4] = {0, 0, 0, 0};
    // The number of writes done is also the index of the one that failed: 1 when the second of
    // three is refused.
    put16(index + 2, static_cast<uint32_t>(done));
    ack(from, status, kWriteRegAck, r.id, index, 4);
}

void ControlChannel::readMemory(const Request &r, const Peer &from) {
    uint8_t out[4 + kMaxMemoryBytes];
    uint16_t status = kSuccess;
    uint32_t address = 0;
    size_t count = 0;
    if (r.bytes != 8) {
        status = kInvalidParameter;
    } else {
        address = get32(r.data);
        // The payload is an address word, two bytes that are skipped, then the byte count.
        count = get16(r.data + 6);
        if (count == 0 || count > kMaxMemoryBytes) status = kInvalidParameter;
        else if (!aligned(address, count)) status = kBadAlignment;
        else if (!mayRead(from)) status = kAccessDenied;
        else status = checkRead(address, count);
        if (status == kSuccess) status = readAny(address, out + 4, count);
    }
    put32(out, address);
    if (status != kSuccess) count = 0;
    ack(from, status, kReadMemAck, r.id, out, status == kSuccess ? 4 + count : 0);
}

void ControlChannel::writeMemory(const Request &r, const Peer &from) {
    uint16_t status = kSuccess;
    uint32_t address = 0;
    size_t count = 0;
    if (r.bytes < 8) {
        status = kInvalidParameter;
    } else {
        address = get32(r.data);
        count = r.bytes - 4;
        if (count > kMaxMemoryBytes) status = kInvalidParameter;
        else status = checkWrite(address, count, from);
    }
    if (status == kSuccess) {
        const uint8_t *data = r.data + 4;
        // A block for the register space goes over in one call, so a string or 8-byte value is not
        // split. Bootstrap registers, and the packet size kept here, are set word by word.
        if (address >= reg::kEnd && !packetSizeFeature(address)) {
            if (space_.slow(address)) pending(r, from, address);
            status = space_.write(address, data, count);
        } else {
            for (size_t i = 0; status == kSuccess && i < count; i += 4)
                status = writeWord(address + static_cast<uint32_t>(i), get32(data + i), from);
        }
    }
    uint8_t written[4] = {0, 0, 0, 0};
    put16(written + 2, status == kSuccess ? static_cast<uint32_t>(count) : 0);
    ack(from, status, kWriteMemAck, r.id, written, 4);
}

void ControlChannel::packetResend(const Request &r, const Peer &from) {
    // No acknowledgement: the packets, or their unavailability, answer on the stream channel. The
    // request comes from the controller's host, often from its stream socket.
    if (r.bytes != 12 || !controlled() || from.address != controller_.address) {
        ack(from, r.bytes != 12 ? kInvalidParameter : kAccessDenied, kPacketResendCmd | 1, r.id, nullptr, 0);
        return;
    }
    uint32_t word = get32(r.data);
    // The block number is the low half of the word: 0x00000007 asks for block 7, and anything in
    // the upper half is refused.
    if ((word >> 16) != 0) {
        ack(from, kInvalidParameter, kPacketResendCmd | 1, r.id, nullptr, 0);
        return;
    }
    hooks_.resend(static_cast<uint16_t>(word), get32(r.data + 4) & 0x00FFFFFFu, get32(r.data + 8) & 0x00FFFFFFu);
}

// Sent before a slow write starts, to make the controller wait instead of retrying. It bypasses
// ack(), so it is never stored as the answer to repeat.
void ControlChannel::pending(const Request &r, const Peer &to, uint32_t) {
    uint8_t packet[12];
    put16(packet, kSuccess);
    put16(packet + 2, kPendingAck);
    put16(packet + 4, 4);
    put16(packet + 6, r.id);
    put16(packet + 8, 0);
    put16(packet + 10, kPendingMs);
    send_(packet, sizeof packet, to);
}

// Plain control leaves reading open to everyone; only the exclusive bit shuts other peers out.
bool ControlChannel::mayRead(const Peer &from) const {
    return !(privilege_ & kPrivilegeExclusive) || from == controller_;
}

uint16_t ControlChannel::checkRead(uint32_t address, size_t bytes) const {
    // The end is computed in 64 bits, since 0xFFFFFFFC plus 4 would wrap to 0 and pass as a
    // bootstrap address.
    uint64_t end = uint64_t(address) + bytes;
    if (end <= reg::kEnd) return address % 4 == 0 ? kSuccess : kBadAlignment;
    if (address >= kXmlAddress && end <= kXmlAddress + xml_.size()) return kSuccess;
    // Reached when a range starts in the bootstrap area but runs past it, such as 8 bytes at
    // 0x0DFC.
    if (address < reg::kEnd) return kInvalidAddress;
    if (packetSizeFeature(address)) return bytes == 4 ? kSuccess : kBadAlignment;
    return space_.check(address, bytes, false);
}

uint16_t ControlChannel::checkWrite(uint32_t address, size_t bytes, const Peer &from) const {
    uint64_t end = uint64_t(address) + bytes;
    if (!aligned(address, bytes)) return kBadAlignment;
    // Anyone may ask for control; every other write is the controller's.
    bool privilege = address == reg::kPrivilege && bytes == 4;
    if (!privilege && (!controlled() || from != controller_)) return kAccessDenied;
    if (end <= reg::kEnd) {
        for (uint32_t a = address; a < end; a += 4)
            if (!bootstrapWritable(a)) return kWriteProtect;
        return kSuccess;
    }
    if (address >= kXmlAddress && end <= kXmlAddress + xml_.size()) return kWriteProtect;
    if (address < reg::kEnd) return kInvalidAddress;
    if (packetSizeFeature(address)) return bytes == 4 ? kSuccess : kBadAlignment;
    return space_.check(address, bytes, true);
}

// The register space names the address, 0 meaning none, but the value lives in target_. The
// feature and the bootstrap packet-size register therefore always agree.
bool ControlChannel::packetSizeFeature(uint32_t address) const {
    uint32_t feature = space_.packetSizeAddress();
    return feature != 0 && address == feature;
}

// The low 16 bits are clamped, then rounded down to a multiple of 4: 100 gives 576 and 1501 gives
// 1500. The flag bits above them are dropped.
void ControlChannel::setPacketSize(uint32_t value) {
    target_.packet_size = std::min(std::max(value & 0xFFFFu, kMinPacketSize), kMaxPacketSize) / 4 * 4;
}

// Must list the same registers as the switch in writeWord(). One missing from either place is
// refused with kWriteProtect.
bool ControlChannel::bootstrapWritable(uint32_t a) const {
    if (a >= reg::kUserName && a < reg::kUserName + 16) return true;
    switch (a) {
    case reg::kHeartbeatTimeout:
    case reg::kTimestampControl:
    case reg::kGvcpConfiguration:
    case reg::kPrivilege:
    case reg::kStreamPort:
    case reg::kStreamPacketSize:
    case reg::kStreamPacketDelay:
    case reg::kStreamDestination: return true;
    default: return false;
    }
}

uint16_t ControlChannel::readAny(uint32_t address, uint8_t *out, size_t bytes) {
    if (address < reg::kEnd) {
        // Built afresh for each read, so registers show the current state; those bootstrapImage()
        // does not set read as 0.
        uint8_t image[reg::kEnd] = {};
        bootstrapImage(image);
        std::memcpy(out, image + address, bytes);
        return kSuccess;
    }
    if (address >= kXmlAddress && address < kXmlAddress + xml_.size()) {
        std::memcpy(out, xml_.data() + (address - kXmlAddress), bytes);
        return kSuccess;
    }
    if (packetSizeFeature(address)) {
        put32(out, target_.packet_size);
        return kSuccess;
    }
    return space_.read(address, out, bytes);
}

uint16_t ControlChannel::writeWord(uint32_t address, uint32_t value, const Peer &from) {
    if (packetSizeFeature(address)) {
        setPacketSize(value);
        return kSuccess;
    }
    if (address >= reg::kEnd) {
        uint8_t be[4];
        put32(be, value);
        return space_.write(address, be, 4);
    }
    if (address >= reg::kUserName && address < reg::kUserName + 16) {
        // The name is widened to its full field so that any of its four words can be replaced,
        // then cut at the first zero byte. 0x43414D31 at the first word stores CAM1. Words should
        // come in ascending order, because text behind a zero is dropped.
        identity_.user_name.resize(16, '\0');
        for (int i = 0; i < 4; ++i)
            identity_.user_name[address - reg::kUserName + i] = static_cast<char>(value >> (24 - 8 * i));
        identity_.user_name.resize(std::strlen(identity_.user_name.c_str()));
        return kSuccess;
    }
    switch (address) {
    case reg::kPrivilege: {
        uint32_t access = value & (kPrivilegeExclusive | kPrivilegeControl);
        // checkWrite() lets any peer reach this register, so this test is what keeps a second peer
        // from taking over. The controller itself may write again to change its access.
        if (controlled() && from != controller_) return kAccessDenied;
        if (access == 0) {
            if (controlled()) release();
            return kSuccess;
        }
        privilege_ = access;
        controller_ = from;
        // handle() refreshed the time only for an existing controller. Without this a new one
        // would start with an old time and could expire at the next tick().
        last_seen_ms_ = now_ms_;
        return kSuccess;
    }
    case reg::kHeartbeatTimeout: heartbeat_ms_ = std::max(value, kMinHeartbeatMs); return kSuccess;
    case reg::kTimestampControl:
        // Both timestamp registers read this copy, so the two halves belong to the same moment
        // however far apart they are read.
        if (value & 2u) latched_ = hooks_.timestamp();
        return kSuccess;
    case reg::kGvcpConfiguration: gvcp_config_ = value; return kSuccess;
    case reg::kStreamPort: target_.port = static_cast<uint16_t>(value); return kSuccess;
    case reg::kStreamPacketSize:
        // The size is set first, so a test packet asked for in the same write uses the new one.
        setPacketSize(value);
        if (value & kFireTestPacket) hooks_.fireTestPacket(target_);
        return kSuccess;
    case reg::kStreamPacketDelay: target_.delay = value; return kSuccess;
    case reg::kStreamDestination: target_.address = value; return kSuccess;
    default: return kWriteProtect;
    }
}

void ControlChannel::bootstrapImage(uint8_t *image) const {
    put32(image + reg::kVersion, (2u << 16) | 0u);
    // Big-endian registers, UTF-8 texts.
    put32(image + reg::kDeviceMode, (1u << 31) | 1u);
    // The 48-bit address is split 16 and 32: 0x001122334455 gives 0x0011 here and 0x22334455 in
    // the low register.
    put32(image + reg::kMacHigh, static_cast<uint32_t>(identity_.mac >> 32) & 0xFFFFu);
    put32(image + reg::kMacLow, static_cast<uint32_t>(identity_.mac));
    put32(image + reg::kIpConfigOptions, 1u << 2);
    put32(image + reg::kIpConfigCurrent, 1u << 2);
    put32(image + reg::kCurrentIp, identity_.ip);
    put32(image + reg::kSubnetMask, identity_.mask);
    putText(image, reg::kManufacturerName, 32, identity_.manufacturer);
    putText(image, reg::kModelName, 32, identity_.model);
    putText(image, reg::kDeviceVersion, 32, identity_.version);
    putText(image, reg::kManufacturerInfo, 48, identity_.info);
    putText(image, reg::kSerialNumber, 16, identity_.serial);
    putText(image, reg::kUserName, 16, identity_.user_name);
    putText(image, reg::kFirstUrl, reg::kUrlBytes, url_);
    putText(image, reg::kSecondUrl, reg::kUrlBytes, url_);
    put32(image + reg::kInterfaceCount, 1);
    put32(image + reg::kMessageChannels, 0);
    put32(image + reg::kStreamChannels, 1);
    put32(image + reg::kGvcpCapability, kCapabilities);
    put32(image + reg::kHeartbeatTimeout, heartbeat_ms_);
    put32(image + reg::kTickFrequencyHigh, 0);
    put32(image + reg::kTickFrequencyLow, kTickFrequency);
    put32(image + reg::kTimestampHigh, static_cast<uint32_t>(latched_ >> 32));
    put32(image + reg::kTimestampLow, static_cast<uint32_t>(latched_));
    put32(image + reg::kGvcpConfiguration, gvcp_config_);
    put32(image + reg::kPrivilege, privilege_);
    put32(image + reg::kStreamPort, target_.port);
    // The do-not-fragment bit reads as set whatever was written, and the test-packet bit reads as
    // clear.
    put32(image + reg::kStreamPacketSize, target_.packet_size | kDoNotFragment);
    put32(image + reg::kStreamPacketDelay, target_.delay);
    put32(image + reg::kStreamDestination, target_.address);
    put32(image + reg::kStreamSourcePort, hooks_.streamSourcePort());
    put32(image + reg::kStreamCapability, 0);
    put32(image + reg::kStreamConfig, 0);
}

// Serves both a written 0 and an expired heartbeat. State is cleared before the hook runs, so the
// hook already sees no controller and port 0. Destination address, packet size, delay and
// heartbeat timeout stay for the next controller.
void ControlChannel::release() {
    privilege_ = 0;
    controller_ = Peer{};
    target_.port = 0;
    last_ack_.clear();
    hooks_.controlLost();
}

void ControlChannel::tick(uint64_t now_ms) {
    now_ms_ = now_ms;
    // With a timeout of 3000, silence of 3000 ms is still accepted and 3001 ends control. The
    // clock must not go backwards, or the unsigned difference wraps and control ends at once.
    if (controlled() && now_ms - last_seen_ms_ > heartbeat_ms_) release();
}

long ControlChannel::untilExpiry(uint64_t now_ms) const {
    if (!controlled()) return -1;
    uint64_t due = last_seen_ms_ + heartbeat_ms_;
    // Compared before subtracting, because an overdue time would wrap; it gives 0 instead.
    return due > now_ms ? static_cast<long>(due - now_ms) : 0;
}

}  // namespace gev
