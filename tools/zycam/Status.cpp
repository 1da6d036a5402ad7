/*
 * Both functions print one line and return 1, so a command can return the call directly.
 */
#include "Status.h"

#include <cstdio>

#include "zyclient/Error.h"

int reportFailure(const char *what, uint32_t status) {
    std::fprintf(stderr, "zycam: %s\n", zy::Error(status, what).what());
    return 1;
}

int reportError(const zy::Error &e) {
    std::fprintf(stderr, "zycam: %s\n", e.what());
    return 1;
}
