// The seam between the protocol and the camera: the device's feature registers as an address range,
// and the GenICam description. The protocol knows nothing of parameters; a register space knows
// nothing of packets. Registers are big-endian; every answer is a GigE Vision status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gev {

class RegisterSpace {
public:
    virtual ~RegisterSpace() = default;
    // Whether [address, address + bytes) is inside the map, readable (or writable), and aligned as
    // its registers are: a status, and nothing changes. Called before every access.
    virtual uint16_t check(uint32_t address, size_t bytes, bool write) const = 0;
    virtual uint16_t read(uint32_t address, uint8_t *out, size_t bytes) = 0;
    virtual uint16_t write(uint32_t address, const uint8_t *data, size_t bytes) = 0;
    // True for writes that may take long (user sets, acquisition start): the protocol announces them
    // with a pending acknowledgement first.
    virtual bool slow(uint32_t address) const = 0;
    // The feature register that holds the stream channel's packet size, which the channel answers
    // as its bootstrap register; 0 for none.
    virtual uint32_t packetSizeAddress() const { return 0; }
    // The GenICam description and the name the first URL gives it.
    virtual const std::string &xml() const = 0;
    virtual const char *xmlName() const = 0;
};

}  // namespace gev
