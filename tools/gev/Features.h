// The device's features: each one's register (address, length, kind) and the library parameter it
// reads or writes, or none for the features the server answers itself; and the GenICam description
// that names the same registers. Both are generated from the parameter description.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gev {

enum class Kind { Int, Float, String, Command, Enum };

struct Feature {
    const char *name;   // GenICam feature name
    uint32_t address;   // big-endian register
    uint32_t length;    // bytes: 4 (int, float, enum, command), 8, or a string's field size
    Kind kind;
    const char *param;  // library parameter; nullptr for a feature of the server
    bool readable;      // false: the library cannot read it; the last value written reads back
    bool writable;
    double scale;       // the register's value is the parameter's times this
    bool locked;        // refused while the stream runs (the image's size and layout)
    bool slow;          // announced with a pending acknowledgement
};

// The table, in address order.
const Feature *features(size_t *count);
const char *featureXml();
const char *featureXmlName();

}  // namespace gev
