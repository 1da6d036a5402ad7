// GigE Vision wire facts: control (GVCP) commands and statuses, bootstrap register addresses, stream
// (GVSP) packet layouts, pixel formats; and big-endian field access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gev {

constexpr uint16_t kControlPort = 3956;
// First byte of every command; handle() answers anything else with kInvalidHeader.
constexpr uint8_t kCommandKey = 0x42;
constexpr uint8_t kFlagAckRequired = 0x01;
constexpr size_t kHeaderBytes = 8;
// The largest control datagram: 576-byte IP packet less IP and UDP headers.
constexpr size_t kMaxControlBytes = 548;
// With the 4-byte address and the 8-byte header this makes 524 bytes, within the datagram limit.
constexpr size_t kMaxMemoryBytes = 512;

// An acknowledgement's code is its command's plus one. Commands are even, which lets the control
// channel form it by setting the low bit.
enum Command : uint16_t {
    kDiscoveryCmd = 0x0002,
    kDiscoveryAck = 0x0003,
    kForceIpCmd = 0x0004,
    kPacketResendCmd = 0x0040,
    kReadRegCmd = 0x0080,
    kReadRegAck = 0x0081,
    kWriteRegCmd = 0x0082,
    kWriteRegAck = 0x0083,
    kReadMemCmd = 0x0084,
    kReadMemAck = 0x0085,
    kWriteMemCmd = 0x0086,
    kWriteMemAck = 0x0087,
    kPendingAck = 0x0089,
};

// Refusals and failures have the top bit set; kSuccess and kPacketResend do not.
enum Status : uint16_t {
    kSuccess = 0x0000,
    kPacketResend = 0x0100,
    kNotImplemented = 0x8001,
    kInvalidParameter = 0x8002,
    kInvalidAddress = 0x8003,
    kWriteProtect = 0x8004,
    kBadAlignment = 0x8005,
    kAccessDenied = 0x8006,
    kBusy = 0x8007,
    kPacketUnavailable = 0x800C,
    kInvalidHeader = 0x800E,
    kWrongConfig = 0x800F,
    kPacketRemovedFromMemory = 0x8012,
    kError = 0x8FFF,
};

// Bootstrap registers.
namespace reg {
constexpr uint32_t kVersion = 0x0000;
constexpr uint32_t kDeviceMode = 0x0004;
constexpr uint32_t kMacHigh = 0x0008;
constexpr uint32_t kMacLow = 0x000C;
constexpr uint32_t kIpConfigOptions = 0x0010;
constexpr uint32_t kIpConfigCurrent = 0x0014;
constexpr uint32_t kCurrentIp = 0x0024;
constexpr uint32_t kSubnetMask = 0x0034;
constexpr uint32_t kGateway = 0x0044;
constexpr uint32_t kManufacturerName = 0x0048;  // 32 bytes
constexpr uint32_t kModelName = 0x0068;         // 32
constexpr uint32_t kDeviceVersion = 0x0088;     // 32
constexpr uint32_t kManufacturerInfo = 0x00A8;  // 48
constexpr uint32_t kSerialNumber = 0x00D8;      // 16
constexpr uint32_t kUserName = 0x00E8;          // 16
// End of the user name, 0x00E8 plus 16. A discovery answer is the image up to here, so it carries
// the registers listed above.
constexpr uint32_t kDiscoveryBytes = 0x00F8;
constexpr uint32_t kFirstUrl = 0x0200;  // 512
constexpr uint32_t kSecondUrl = 0x0400;
// The two fields lie back to back: 0x0200 plus 512 is 0x0400, and another 512 reaches 0x0600.
constexpr uint32_t kUrlBytes = 512;
constexpr uint32_t kInterfaceCount = 0x0600;
constexpr uint32_t kMessageChannels = 0x0900;
constexpr uint32_t kStreamChannels = 0x0904;
constexpr uint32_t kGvcpCapability = 0x0934;
constexpr uint32_t kHeartbeatTimeout = 0x0938;
constexpr uint32_t kTickFrequencyHigh = 0x093C;
constexpr uint32_t kTickFrequencyLow = 0x0940;
constexpr uint32_t kTimestampControl = 0x0944;
constexpr uint32_t kTimestampHigh = 0x0948;
constexpr uint32_t kTimestampLow = 0x094C;
constexpr uint32_t kGvcpConfiguration = 0x0954;
constexpr uint32_t kPrivilege = 0x0A00;
constexpr uint32_t kStreamPort = 0x0D00;
constexpr uint32_t kStreamPacketSize = 0x0D04;
constexpr uint32_t kStreamPacketDelay = 0x0D08;
constexpr uint32_t kStreamDestination = 0x0D18;
constexpr uint32_t kStreamSourcePort = 0x0D1C;
constexpr uint32_t kStreamCapability = 0x0D20;
constexpr uint32_t kStreamConfig = 0x0D24;
// Also the size of the image buffers, so a new bootstrap register must end below it. Addresses
// under it never reach the register space, so feature registers must start at or above it.
constexpr uint32_t kEnd = 0x0E00;  // bootstrap image ends here
}  // namespace reg

// Control channel privilege bits.
constexpr uint32_t kPrivilegeExclusive = 1u << 0;
// Either bit alone makes its holder the controller.
constexpr uint32_t kPrivilegeControl = 1u << 1;
// Packet size register bits above the size.
constexpr uint32_t kFireTestPacket = 1u << 31;
// Flags share the register with the size, which has only the low 16 bits.
constexpr uint32_t kDoNotFragment = 1u << 30;

// Capability bits (register 0x0934): write memory, packet resend, pending acknowledgement,
// serial number and user name registers.
constexpr uint32_t kCapabilities = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 30) | (1u << 31);

// Stream packets.
constexpr size_t kIpUdpBytes = 28;
// A 1500-byte packet, less 28 bytes of IP and UDP and these 8, leaves 1464 for image data.
constexpr size_t kStreamHeaderBytes = 8;
constexpr size_t kLeaderBytes = kStreamHeaderBytes + 36;
constexpr size_t kTrailerBytes = kStreamHeaderBytes + 8;
constexpr uint8_t kFormatLeader = 1;
constexpr uint8_t kFormatTrailer = 2;
constexpr uint8_t kFormatPayload = 3;
constexpr uint16_t kPayloadImage = 0x0001;

// Pixel formats.
constexpr uint32_t kMono8 = 0x01080001;
// The second byte is the bits a pixel takes: 0x08, 0x0C or 0x10.
constexpr uint32_t kMono12p = 0x010C0047;
constexpr uint32_t kMono16 = 0x01100007;

// Works byte by byte, so the pointer needs no alignment and the host's byte order does not matter.
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get32(const uint8_t *p) {
    // Widened before shifting, because a first byte of 0x80 or more shifted by 24 would overflow a
    // signed int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// Keeps the low 16 bits: 0x12345 is stored as 0x2345, so callers must keep values in range.
inline void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A stream packet's 8-byte header (standard, 16-bit block ID).
inline void putStreamHeader(uint8_t *p, uint16_t status, uint16_t block, uint8_t format, uint32_t packet) {
    put16(p, status);
    put16(p + 2, block);
    // Format in the top byte, packet number in the other three: format 3, packet 5 gives
    // 0x03000005. The mask stops a large number from changing the format.
    put32(p + 4, (uint32_t(format) << 24) | (packet & 0x00FFFFFFu));
}

}  // namespace gev
