/*
 * Turns the JSON body of a write into a typed value, or into a status and a reason.
 * valueFromBody() settles the shape of the body first, then text, which passes for every kind,
 * then booleans, and last the numbers, whose rules depend on the kind. It returns at the first
 * rule broken, and malformed JSON throws nothing.
 */
#include "ParamJson.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "zyApi.h"

namespace zyserve {
namespace {

ValueCheck refuse(uint32_t status, std::string detail) {
    ValueCheck c;
    c.status = status;
    c.detail = std::move(detail);
    return c;
}

}  // namespace

ValueCheck valueFromBody(const std::string &body, ValueKind kind) {
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded()) return refuse(ZY_STATUS_BAD_VALUE, "the body is not JSON");
    if (!doc.is_object() || doc.size() != 1 || !doc.contains("value"))
        return refuse(ZY_STATUS_BAD_VALUE, "the body is not {\"value\": V}");
    // The contains() test above must stay ahead of this: operator[] on a const object does not
    // insert a missing key.
    const nlohmann::json &v = doc["value"];
    ValueCheck c;
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        if (s.size() > kMaxTextValue) return refuse(ZY_STATUS_BAD_VALUE, "the text is longer than 255 bytes");
        if (s.find('\0') != std::string::npos) return refuse(ZY_STATUS_BAD_VALUE, "the text holds a zero byte");
        c.value = s;
        return c;
    }
    if (!v.is_number()) {
        // true and false both become 1; null, arrays and objects are refused even for a command.
        if (kind == ValueKind::Command && v.is_boolean()) {
            c.value = int64_t{1};
            return c;
        }
        return refuse(ZY_STATUS_BAD_TYPE, "the value is neither a number nor a text");
    }
    if (kind == ValueKind::Text) return refuse(ZY_STATUS_BAD_TYPE, "the parameter takes a text");
    if (kind == ValueKind::Float) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            return refuse(ZY_STATUS_BAD_VALUE, "the number does not fit a 32-bit float");
        c.value = d;
        return c;
    }
    // Integers and commands: whole numbers that a 32-bit field holds, signed or not.
    int64_t i = 0;
    if (v.is_number_integer()) {
        // Tested before the conversion to int64_t: 18446744073709551615 would turn into -1 there
        // and pass the range check below.
        if (v.is_number_unsigned() && v.get<uint64_t>() > 0xFFFFFFFFull)
            return refuse(ZY_STATUS_BAD_VALUE, "the number does not fit 32 bits");
        i = v.get<int64_t>();
    } else {
        // 5.0 counts as 5, while 1.5 is refused. The range is tested before the cast, as
        // converting a double that int64_t cannot hold is undefined.
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::floor(d))
            return refuse(ZY_STATUS_BAD_TYPE, "the parameter takes a whole number");
        if (d < -2147483648.0 || d > 4294967295.0)
            return refuse(ZY_STATUS_BAD_VALUE, "the number does not fit 32 bits");
        i = static_cast<int64_t>(d);
    }
    if (i < std::numeric_limits<int32_t>::min() || i > 0xFFFFFFFFll)
        return refuse(ZY_STATUS_BAD_VALUE, "the number does not fit 32 bits");
    c.value = i;
    return c;
}

}  // namespace zyserve
