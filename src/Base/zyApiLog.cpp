/*
 * Formats one message behind a fixed prefix in a stack buffer and hands it to the debugger output.
 */
#include "Base/zyApiLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Platform/Platform.h"

void zyApiLog(const char *format, ...) {
    static constexpr char kPrefix[] = "zyApi: ";
    char line[1024];
    std::memcpy(line, kPrefix, sizeof kPrefix);
    va_list args;
    va_start(args, format);
    // vsnprintf cuts at the buffer's end and always terminates.
    int n = std::vsnprintf(line + sizeof kPrefix - 1, sizeof line - (sizeof kPrefix - 1), format, args);
    va_end(args);
    // If formatting fails, the line ends right after the prefix.
    if (n < 0) line[sizeof kPrefix - 1] = '\0';
    plat::outputDebugString(line);
}
