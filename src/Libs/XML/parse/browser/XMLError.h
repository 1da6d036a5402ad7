// The one exception type of the XML engine: it owns its complete message text.
#pragma once

#include <exception>
#include <string>

#include "Base/zyApiLog.h"

class XMLError : public std::exception {
public:
    explicit XMLError(std::string text) : text_(std::move(text)) {}
    const char *what() const noexcept override { return text_.c_str(); }

    // Builds the message with printf rules; the text is cut at 1023 bytes.
    static XMLError format(const char *fmt, ...) ZY_PRINTF_LIKE(1, 2);

private:
    std::string text_;
};
