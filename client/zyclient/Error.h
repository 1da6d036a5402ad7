// Failures of the client layer: the status number, its ZY_STATUS_ name and a sentence.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zy {

// "ZY_STATUS_TIMEOUT" for 10; "ZY_STATUS_?" for a number the library does not define.
const char *statusName(uint32_t status) noexcept;
// One sentence saying what the status means, without a final full stop.
const char *statusSentence(uint32_t status) noexcept;

class Error : public std::runtime_error {
public:
    // what(): "<context>: status N (NAME): sentence".
    Error(uint32_t status, const std::string &context);
    uint32_t status() const noexcept { return status_; }
    const char *name() const noexcept { return statusName(status_); }
    const char *sentence() const noexcept { return statusSentence(status_); }
    const std::string &context() const noexcept { return context_; }

private:
    uint32_t status_;
    std::string context_;
};

// Throws Error(status, context) unless status is ZY_STATUS_OK.
void check(uint32_t status, const char *context);

}  // namespace zy
