/*
 * Feeds JSON request bodies to valueFromBody, with the kind of value a parameter takes, and checks
 * the verdict it returns. No server or camera runs here: a body goes in, and a status, a value and
 * a detail text come out. A table covers the accepted forms, wrong types, numbers out of range and
 * malformed bodies. Two more tests build bodies too long or too deep to write out by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "ParamJson.h"
#include "zyApi.h"

namespace {

using zyserve::ParamValue;
using zyserve::ValueKind;

// One body and what must come of it. The value counts only when status is 0, so the refused rows
// leave it empty.
struct Case {
    const char *body;
    ValueKind kind;
    uint32_t status;
    ParamValue value;
};

TEST(ParamJson, ValuesAreCheckedBeforeTheCamera) {
    // The limits are tested from both sides: 4294967295 passes as an Int and 4294967296 does not.
    // A whole number written as 2.0 is an Int, while 2.5 is a wrong type. A hex string for an Int
    // comes back as the same string, not as a number.
    const Case cases[] = {
        {R"({"value": 1500})", ValueKind::Int, 0, int64_t{1500}},
        {R"({"value": -5})", ValueKind::Int, 0, int64_t{-5}},
        {R"({"value": 4294967295})", ValueKind::Int, 0, int64_t{4294967295}},
        {R"({"value": 2.0})", ValueKind::Int, 0, int64_t{2}},
        {R"({"value": "0x1A28"})", ValueKind::Int, 0, std::string("0x1A28")},
        {R"({"value": 2.5})", ValueKind::Float, 0, 2.5},
        {R"({"value": 240})", ValueKind::Float, 0, 240.0},
        {R"({"value": "CAM1"})", ValueKind::Text, 0, std::string("CAM1")},
        {R"({"value": true})", ValueKind::Command, 0, int64_t{1}},
        {R"({"value": 1})", ValueKind::Command, 0, int64_t{1}},
        // wrong types
        {R"({"value": 2.5})", ValueKind::Int, ZY_STATUS_BAD_TYPE, {}},
        {R"({"value": true})", ValueKind::Int, ZY_STATUS_BAD_TYPE, {}},
        {R"({"value": null})", ValueKind::Int, ZY_STATUS_BAD_TYPE, {}},
        {R"({"value": [1]})", ValueKind::Int, ZY_STATUS_BAD_TYPE, {}},
        {R"({"value": {"a": 1}})", ValueKind::Float, ZY_STATUS_BAD_TYPE, {}},
        {R"({"value": 3})", ValueKind::Text, ZY_STATUS_BAD_TYPE, {}},
        // huge values
        {R"({"value": 4294967296})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": -2147483649})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": 18446744073709551615})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": 1e300})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": 1e300})", ValueKind::Float, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": -1e39})", ValueKind::Float, ZY_STATUS_BAD_VALUE, {}},
        // malformed bodies
        {"", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {"{", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {"1500", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"val": 1})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": 1, "other": 2})", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": 1} trailing)", ValueKind::Int, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": NaN})", ValueKind::Float, ZY_STATUS_BAD_VALUE, {}},
        {R"({"value": "a\u0000b"})", ValueKind::Text, ZY_STATUS_BAD_VALUE, {}},
    };
    for (const Case &c : cases) {
        const zyserve::ValueCheck r = zyserve::valueFromBody(c.body, c.kind);
        EXPECT_EQ(r.status, c.status) << c.body;
        // A refusal must also carry a detail text, whatever its status.
        if (c.status == 0)
            EXPECT_EQ(r.value, c.value) << c.body;
        else
            EXPECT_FALSE(r.detail.empty()) << c.body;
    }
}

TEST(ParamJson, TextLongerThanTheLibraryTakesIsRefused) {
    // The two bodies differ by one character, so they pin the limit itself: kMaxTextValue
    // characters pass and one more is refused.
    const std::string ok = R"({"value": ")" + std::string(zyserve::kMaxTextValue, 'x') + "\"}";
    const std::string huge = R"({"value": ")" + std::string(zyserve::kMaxTextValue + 1, 'x') + "\"}";
    EXPECT_EQ(zyserve::valueFromBody(ok, ValueKind::Text).status, 0u);
    EXPECT_EQ(zyserve::valueFromBody(huge, ValueKind::Text).status, ZY_STATUS_BAD_VALUE);
}

TEST(ParamJson, DeepNestingIsRefusedNotFollowed) {
    // The brackets balance, so the body is well formed and gets the status of any array, as [1]
    // does in the table, not the one for malformed text.
    const std::string deep = R"({"value": )" + std::string(3000, '[') + std::string(3000, ']') + "}";
    EXPECT_EQ(zyserve::valueFromBody(deep, ValueKind::Int).status, ZY_STATUS_BAD_TYPE);
}

}  // namespace
