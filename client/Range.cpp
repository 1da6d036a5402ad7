/*
 * Turns the catalogue's text for a parameter's minimum, maximum and increment into numbers, tests
 * a value against them, and words them for error messages. A recursive-descent evaluator computes
 * each expression and reads other parameters from the device as it meets their names, so a result
 * holds for the moment of the call. limitsAssuming() evaluates the three texts and scales them for
 * the name it was asked by; currentLimits() is the same with nothing assumed. failureText() builds
 * on acceptedText(), which builds on the limits.
 */
#include "zyclient/Range.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "zyclient/Device.h"
#include "zyclient/Error.h"
#include "zyclient/StandardNames.h"

namespace zy {
namespace {

// Evaluates a range expression of the catalogue: numbers, + - * / ( ), min max gcd lcm floor ceil
// trunc, parameter names (read from the camera) and SensorWidth/SensorHeight (the model's sensor).
class Expression {
public:
    // Keeps a reference to the text, not a copy: a temporary string lives only to the end of the
    // full expression, so evaluate() has to be called in that same expression.
    Expression(const Device &device, const std::string &text, const std::map<std::string, double> *assumed = nullptr)
        : device_(device), text_(text), assumed_(assumed) {}

    // ZY_STATUS_OK with the value, or the status of a read it needed.
    uint32_t evaluate(double *out) {
        *out = sum();
        skipBlanks();
        // Leftover text is an error: "4 5" gives 4 and stops at the 5. *out is written even when
        // the status is a failure.
        if (status_ == ZY_STATUS_OK && pos_ != text_.size()) status_ = ZY_STATUS_BAD_VALUE;
        return status_;
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    bool take(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Lowest precedence, grouped from the left: "10 - 4 - 3" goes 10, 6, 3. Products are complete
    // before they are added, so "2 + 3 * 4" is 14.
    double sum() {
        double v = product();
        for (;;) {
            if (take('+'))
                v += product();
            else if (take('-'))
                v -= product();
            else
                return v;
        }
    }
    double product() {
        double v = unary();
        for (;;) {
            if (take('*')) {
                v *= unary();
            } else if (take('/')) {
                double d = unary();
                // Unlike fail(), this lets parsing go on, with 0 as the quotient; an earlier
                // status is kept.
                if (d == 0) status_ = status_ ? status_ : ZY_STATUS_BAD_VALUE;
                v = d == 0 ? 0 : v / d;
            } else {
                return v;
            }
        }
    }
    double unary() {
        if (take('-')) return -unary();
        if (take('(')) {
            double v = sum();
            if (!take(')')) fail();
            return v;
        }
        skipBlanks();
        size_t start = pos_;
        // A lone "." converts nothing and leaves pos_ where it was, so the leftover check in
        // evaluate() refuses it.
        if (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
            char *end = nullptr;
            double v = std::strtod(text_.c_str() + pos_, &end);
            pos_ = static_cast<size_t>(end - text_.c_str());
            return v;
        }
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        std::string word = text_.substr(start, pos_ - start);
        if (word.empty()) return fail();
        // Only the parenthesis tells a function from a parameter; blanks may stand between the
        // name and it.
        if (take('(')) return function(word);
        return variable(word);
    }
    // Arguments are parsed before the name is looked at, so a wrong name or a wrong number of
    // arguments is found only afterwards.
    double function(const std::string &name) {
        double a = sum(), b = 0;
        bool two = take(',');
        if (two) b = sum();
        if (!take(')')) return fail();
        if (name == "floor" && !two) return std::floor(a);
        if (name == "ceil" && !two) return std::ceil(a);
        if (name == "trunc" && !two) return std::trunc(a);
        if (!two) return fail();
        if (name == "min") return a < b ? a : b;
        if (name == "max") return a > b ? a : b;
        // These two work on whole numbers, so both arguments are rounded first: gcd(12, 8) is 4
        // and lcm(4, 6) is 12.
        long long x = std::llround(a), y = std::llround(b);
        if (name == "gcd") return static_cast<double>(std::gcd(x, y));
        if (name == "lcm") return static_cast<double>(std::lcm(x, y));
        return fail();
    }
    double variable(const std::string &name) {
        // Assumed values come before the device's and the sensor's, so limits can be worked out
        // for settings not yet written.
        if (assumed_ != nullptr) {
            auto it = assumed_->find(name);
            if (it != assumed_->end()) return it->second;
        }
        if (name == "SensorWidth" || name == "SensorHeight") {
            Geometry g;
            std::string serial;
            uint32_t st = device_.readText("device_serial_number", &serial);
            if (st != ZY_STATUS_OK) return fail(st);
            // The serial number's text is read as hexadecimal: "1A" is looked up as 26.
            if (!modelGeometry(static_cast<uint32_t>(std::strtoul(serial.c_str(), nullptr, 16)), &g))
                return fail(ZY_STATUS_NOT_IMPLEMENTED);
            return name == "SensorWidth" ? g.width : g.height;
        }
        try {
            Value v = device_.get(name);
            // Integers and floating-point values can take part in arithmetic; a value of another
            // type ends in ZY_STATUS_BAD_VALUE.
            if (const int64_t *i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
            if (const double *f = std::get_if<double>(&v)) return *f;
        } catch (const Error &e) {
            return fail(e.status());
        }
        return fail();
    }
    // The first failure is the one reported. Moving to the end of the text makes each later take()
    // miss, so the pending calls unwind without reading further parameters.
    double fail(uint32_t status = ZY_STATUS_BAD_VALUE) {
        if (status_ == ZY_STATUS_OK) status_ = status;
        pos_ = text_.size();
        return 0;
    }

    const Device &device_;
    const std::string &text_;
    const std::map<std::string, double> *assumed_;
    size_t pos_ = 0;
    uint32_t status_ = ZY_STATUS_OK;
};

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// The rule with the model's sensor size put in: "between 16 and 5120 - offsetX".
std::string ruleFor(const Device &device, const ParamInfo &p) {
    // Replaces the first occurrence of each name. One that cannot be evaluated stays in the text
    // as a word.
    std::string rule = p.range.rule;
    for (const char *name : {"SensorWidth", "SensorHeight"}) {
        size_t at = rule.find(name);
        if (at == std::string::npos) continue;
        double v = 0;
        if (Expression(device, name).evaluate(&v) == ZY_STATUS_OK) rule.replace(at, std::strlen(name), number(v));
    }
    return rule;
}

}  // namespace

uint32_t currentLimits(const Device &device, const std::string &name, Limits *out) noexcept {
    return limitsAssuming(device, name, {}, out);
}

uint32_t limitsAssuming(const Device &device, const std::string &name, const std::map<std::string, double> &assumed,
                        Limits *out) noexcept {
    try {
        double scale = 1;
        const ParamInfo *p = findAnyName(name, &scale);
        // A known parameter without a range gets the same status as an unknown name.
        if (p == nullptr || p->range.min[0] == '\0') return ZY_STATUS_UNKNOWN_NAME;
        // Filled locally, so *out is untouched when one of the three expressions fails.
        Limits l;
        uint32_t status = ZY_STATUS_OK;
        if ((status = Expression(device, p->range.min, &assumed).evaluate(&l.min)) != ZY_STATUS_OK) return status;
        if ((status = Expression(device, p->range.max, &assumed).evaluate(&l.max)) != ZY_STATUS_OK) return status;
        if ((status = Expression(device, p->range.inc, &assumed).evaluate(&l.inc)) != ZY_STATUS_OK) return status;
        // The expressions are in the library's unit: with a scale of 0.001, a maximum of 5000
        // becomes 5.
        l.min *= scale;
        l.max *= scale;
        l.inc *= scale;
        l.rule = ruleFor(device, *p);
        *out = l;
        return ZY_STATUS_OK;
    } catch (...) {
        return ZY_STATUS_NO_MEMORY;
    }
}

bool withinLimits(const Limits &limits, double v) noexcept {
    if (v < limits.min || v > limits.max) return false;
    if (limits.inc <= 0) return true;
    // Steps count from the minimum, not from zero: with minimum 16 and increment 8, 40 is 3 steps
    // and passes, 42 is 3.25 and fails. The tolerance absorbs rounding in the division.
    double steps = (v - limits.min) / limits.inc;
    return std::fabs(steps - std::round(steps)) < 1e-9;
}

std::string acceptedText(const Device &device, const std::string &name) {
    const ParamInfo *p = findAnyName(name);
    if (p == nullptr) return "";
    if (p->entry_count > 0) {
        std::string text = name + " must be one of ";
        for (size_t i = 0; i < p->entry_count; ++i)
            text += (i ? ", " : "") + std::to_string(p->entries[i].value) + " (" + p->entries[i].name + ")";
        return text;
    }
    if (p->range.min[0] == '\0') return "";
    std::string text = name + " must be " + ruleFor(device, *p);
    Limits l;
    // Limits that depend on other settings are also given as they stand now; if they cannot be
    // read, the rule alone is returned.
    if (p->range.dynamic && currentLimits(device, name, &l) == ZY_STATUS_OK) {
        text += " (now " + number(l.min) + " to " + number(l.max);
        // A step of 1 goes unmentioned, while 4 or 0.5 is named.
        if (l.inc > 1 || (l.inc > 0 && l.inc != std::floor(l.inc))) text += " in steps of " + number(l.inc);
        text += ")";
    }
    return text;
}

std::string failureText(const Device &device, const std::string &name, uint32_t status) {
    std::string text = Error(status, name).what();
    // Only a refused value is helped by the range; a name the model lacks is not.
    if (status != ZY_STATUS_REQUEST_FAILED && status != ZY_STATUS_BAD_ARGUMENT && status != ZY_STATUS_BAD_VALUE &&
        status != ZY_STATUS_UNSUPPORTED)
        return text;
    std::string accepted;
    // The range is an extra: if building it throws, the error's own text is still returned.
    try {
        accepted = acceptedText(device, name);
    } catch (...) {
    }
    return accepted.empty() ? text : text + "; " + accepted;
}

}  // namespace zy
