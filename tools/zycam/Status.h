// Status numbers as a user reads them, from the table in zyApi.h.
#pragma once

#include <cstdint>

#include "zyApi.h"

inline const ZY_STATUS_TEXT &statusText(uint32_t code) { return *zyStatusText(code); }
// Prints "zycam: <what>: status N (NAME): sentence" to stderr; returns the exit code 1.
int reportFailure(const char *what, uint32_t status);
