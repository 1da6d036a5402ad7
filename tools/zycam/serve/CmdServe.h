// The zycam verb that starts the live view server.
#pragma once

#include <cstdio>

namespace zyserve {

// argv: the arguments after "serve"; the address it serves on goes to `out`. Returns the exit code.
int cmdServe(int argc, char **argv, FILE *out);

}  // namespace zyserve
