/*
 * Formats printf-style arguments into a fixed buffer and wraps them, using an empty message if
 * formatting fails.
 */
#include "Libs/XML/parse/browser/XMLError.h"

#include <cstdarg>
#include <cstdio>

XMLError XMLError::format(const char *fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    return XMLError(text);
}
