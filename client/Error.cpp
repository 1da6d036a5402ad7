/*
 * Turns status codes into Error exceptions whose message joins the caller's context, the number,
 * and the library's name and description of the status.
 */
#include "zyclient/Error.h"

#include "zyApi.h"

namespace zy {
namespace {

std::string describe(uint32_t status, const std::string &context) {
    std::string text = context.empty() ? std::string() : context + ": ";
    return text + "status " + std::to_string(status) + " (" + statusName(status) + "): " + statusSentence(status);
}

}  // namespace

const char *statusName(uint32_t status) noexcept { return zyStatusText(status)->name; }

const char *statusSentence(uint32_t status) noexcept { return zyStatusText(status)->description; }

Error::Error(uint32_t status, const std::string &context)
    : std::runtime_error(describe(status, context)), status_(status), context_(context) {}

// On failure context becomes a std::string, so it must not be null; an empty one drops the prefix.
void check(uint32_t status, const char *context) {
    if (status != ZY_STATUS_OK) throw Error(status, context);
}

}  // namespace zy
