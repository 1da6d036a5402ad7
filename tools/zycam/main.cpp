// zycam: the command-line tool for zyApi cameras.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#ifdef ZYCAM_HAVE_SERVE
#include "serve/CmdServe.h"
#endif
#include "zyemu.h"

namespace {

void printLine(void *, const char *line) { std::fputs(line, stderr); }

int usage(FILE *out) {
    std::fputs(
        "usage: zycam [-v] [--camera CAMERA] COMMAND [ARGS]\n"
        "  list                          the cameras found: index, serial number, user ID, path\n"
        "  info [CAMERA]                 identity, versions, temperature and window of a camera\n"
        "  get NAME...                   read parameters\n"
        "  set NAME=VALUE...             write parameters (typed as each parameter is)\n"
        "  params                        every readable parameter with its value or status\n"
        "  grab [-n N] [-o DIR] [--format png|pgm|raw] [--buffers B] [--timeout MS] [NAME=VALUE...]\n"
        "                                stream N frames (default 10) and save them in DIR (default frames)\n"
        "  file get ID PATH              copy flash file ID into a host file\n"
        "  file put ID PATH [--key KEY]  copy a host file into flash file ID\n"
        "  userset load N                load and apply user set N\n"
        "  lens enable|fstop F|open|close|focus STEPS|infinity|macro|status\n"
        "  serve [--camera C] [--bind ADDRESS] [--port PORT] [NAME=VALUE...]\n"
        "                                the live view in a browser, on http://127.0.0.1:8080/\n"
        "CAMERA is an index (0), a serial number (0x00001A28 or sn:1A28) or a user ID (CAM0).\n"
        "-v shows the library's diagnostic lines on standard error.\n"
        "The cameras are emulated; ZYEMU_CAMERAS and ZYEMU_FLASH_DIR configure them (emulator/README.md).\n",
        out);
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    CameraChoice choice;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            zyemu_set_debug_listener(printLine, nullptr);
        } else if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc) {
            choice.camera = argv[++i];
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            return usage(stdout);
        } else {
            return usage(stderr);
        }
    }
    if (i >= argc) return usage(stderr);
    std::string verb = argv[i++];
    int rest = argc - i;
    char **args = argv + i;
    if (verb == "list") return cmdList(rest, args);
    if (verb == "info") return cmdInfo(choice, rest, args);
    if (verb == "get") return cmdGet(choice, rest, args);
    if (verb == "set") return cmdSet(choice, rest, args);
    if (verb == "params") return cmdParams(choice, rest, args);
    if (verb == "grab") return cmdGrab(choice, rest, args);
    if (verb == "file") return cmdFile(choice, rest, args);
    if (verb == "userset") return cmdUserSet(choice, rest, args);
    if (verb == "lens") return cmdLens(choice, rest, args);
#ifdef ZYCAM_HAVE_SERVE
    if (verb == "serve") return zyserve::cmdServe(rest, args);
#endif
    if (verb == "help") return usage(stdout);
    std::fprintf(stderr, "zycam: unknown command '%s'\n", verb.c_str());
    return usage(stderr);
}
