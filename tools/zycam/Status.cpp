#include "Status.h"

#include <cstdio>

int reportFailure(const char *what, uint32_t status) {
    const ZY_STATUS_TEXT &s = statusText(status);
    std::fprintf(stderr, "zycam: %s: status %u (%s): %s\n", what, status, s.name, s.description);
    return 1;
}
