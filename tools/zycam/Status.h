// Status numbers as a user reads them: the ZY_STATUS_ name and a sentence.
#pragma once

#include <cstdint>

struct StatusText {
    uint32_t code;
    const char *name;
    const char *sentence;
};

const StatusText &statusText(uint32_t code);
// Prints "zycam: <what>: status N (NAME): sentence" to stderr; returns the exit code 1.
int reportFailure(const char *what, uint32_t status);
