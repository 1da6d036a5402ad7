// The value of a parameter write as the page sends it, {"value": V}, checked
// before the camera sees it: the JSON must parse, V must be of a kind the
// parameter takes and of a size a 32-bit field or a short text holds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace zyserve {

// Integer, floating-point or text, as the client layer writes it.
using ParamValue = std::variant<int64_t, double, std::string>;

enum class ValueKind { Int, Float, Text, Command };

// Longest text value taken (the library's text buffers hold 260 bytes).
inline constexpr size_t kMaxTextValue = 255;

struct ValueCheck {
    uint32_t status = 0;  // 0, or the ZY_STATUS_ number the request is refused with
    std::string detail;   // why, for the refusal
    ParamValue value;
};

// Commands take any scalar (they ignore it); text reaches every kind, so the camera reads
// it as the parameter's own type would be read.
ValueCheck valueFromBody(const std::string &body, ValueKind kind);

}  // namespace zyserve
