// Failures as a user reads them: the status number, its ZY_STATUS_ name and a sentence.
#pragma once

#include <cstdint>

namespace zy {
class Error;
}

// Prints "zycam: <what>: status N (NAME): sentence" to stderr; returns the exit code 1.
int reportFailure(const char *what, uint32_t status);
// Prints "zycam: " and the error's text to stderr; returns the exit code 1.
int reportError(const zy::Error &e);
