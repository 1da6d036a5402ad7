// zycam: the command-line tool for zyApi cameras.
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "zyemu.h"

namespace {

void printLine(void *, const char *line) { std::fputs(line, stderr); }

int usage(FILE *out) {
    std::fputs("usage: zycam [-v] COMMAND [ARGS]\n"
               "  list         the cameras found: index, serial number, user ID, path\n"
               "  info [N]     identity of camera N (default 0)\n"
               "  -v           show the library's diagnostic lines on standard error\n"
               "Cameras are emulated; ZYEMU_CAMERAS configures them (see emulator/README.md).\n",
               out);
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            zyemu_set_debug_listener(printLine, nullptr);
        else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return usage(stdout);
        else
            return usage(stderr);
    }
    if (i >= argc) return usage(stderr);
    const char *verb = argv[i++];
    int rest = argc - i;
    char **args = argv + i;
    if (std::strcmp(verb, "list") == 0) return cmdList(rest, args);
    if (std::strcmp(verb, "info") == 0) return cmdInfo(rest, args);
    std::fprintf(stderr, "zycam: unknown command '%s'\n", verb);
    return usage(stderr);
}
