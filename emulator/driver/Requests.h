// The nine requests of the camera kernel driver and their byte layouts
// (little-endian fields).
#pragma once

#include <cstdint>
#include <cstring>

namespace zyemu {

// Defines the request codes and block sizes the driver checks against, and the accessors it reads
// and writes block fields with. The accessors go byte by byte, so fields may be unaligned and the
// layout does not depend on the host's byte order. They check neither pointer nor length: callers
// verify the block size first.
constexpr uint32_t kReqRegRead = 0x80006004u;
constexpr uint32_t kReqRegWrite = 0x8000A00Cu;
constexpr uint32_t kReqSetEvent = 0x80002054u;
constexpr uint32_t kReqEventSource = 0x8000A064u;
constexpr uint32_t kReqStop = 0x8000205Cu;
constexpr uint32_t kReqLockBuffer = 0x8000E045u;
constexpr uint32_t kReqAllocCommon = 0x8000E01Cu;
constexpr uint32_t kReqFreeCommon = 0x8000E024u;
constexpr uint32_t kReqUnlockBuffer = 0x8000204Cu;

constexpr uint32_t kRegReadBlockSize = 16;
constexpr uint32_t kRegWriteBlockSize = 20;
constexpr uint32_t kSetEventSize = 8;
constexpr uint32_t kEventSourceSize = 32;
constexpr uint32_t kStopSize = 1;

inline uint32_t le32(const void *p, size_t off) {
    const auto *b = static_cast<const uint8_t *>(p) + off;
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would not fit a signed
    // int.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
inline uint64_t le64(const void *p, size_t off) {
    return static_cast<uint64_t>(le32(p, off)) | static_cast<uint64_t>(le32(p, off + 4)) << 32;
}
inline void put32(void *p, size_t off, uint32_t v) {
    auto *b = static_cast<uint8_t *>(p) + off;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(void *p, size_t off, uint64_t v) {
    put32(p, off, static_cast<uint32_t>(v));
    put32(p, off + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace zyemu
