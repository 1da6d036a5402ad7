// The diagnostics log: one line per call to the debugger output channel.
#pragma once

#include <cstdint>

#if defined(__MINGW32__)
// MinGW's C++ library formats with its own printf (C99 conversions), not msvcrt's.
#define ZY_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define ZY_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZY_PRINTF_LIKE(f, a)
#endif

// Prefixes "zyApi: ", cuts the line to 1024 bytes with its terminator and adds no line end.
void zyApiLog(const char *format, ...) ZY_PRINTF_LIKE(1, 2);

// Argument-check helpers: log the check's line (with the caller's source line) and yield 11.
#define ZY_CHECK_HANDLE(h, name, module)                                                                \
    do {                                                                                                \
        if ((h) == nullptr || (h) == reinterpret_cast<void *>(~static_cast<uintptr_t>(0))) {            \
            zyApiLog("Fatal error: handle (" name ") is zero or invalid in:" module ":%d\n", __LINE__); \
            return 11;                                                                                  \
        }                                                                                               \
    } while (0)

#define ZY_CHECK_VALUE(v, name, module)                                                     \
    do {                                                                                    \
        if (!(v)) {                                                                         \
            zyApiLog("Fatal error: value (" name ") is zero in:" module ":%d\n", __LINE__); \
            return 11;                                                                      \
        }                                                                                   \
    } while (0)
