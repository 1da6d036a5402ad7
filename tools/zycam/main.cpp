// zycam: the command-line tool for zyApi cameras.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Emulator.h"
#include "Output.h"
#include "zyApiVersion.h"
#include "zyclient/Device.h"
#ifdef ZYCAM_HAVE_SERVE
#include "serve/CmdServe.h"
#endif

namespace {

#ifdef ZYCAM_HAVE_SERVE
// Serve takes the camera named before the verb, else the one after it, else every camera.
int cmdServe(const CameraChoice &choice, int argc, char **argv) {
    // An unnamed choice goes on as the empty string, which serve takes as every camera; a --camera
    // among serve's own arguments replaces either. keepEmulatorFlash is handed over as a function
    // so that the flash can be saved while the server runs, not just once by main at the end.
    return zyserve::cmdServe(argc, argv, out(), choice.named ? choice.camera : std::string(), keepEmulatorFlash);
}
#endif

// One verb. run gets the arguments after the verb and returns the exit code: for "zycam -v grab -n
// 5" cmdGrab sees argc 2 and argv[0] "-n".
struct Command {
    const char *name;
    int (*run)(const CameraChoice &, int, char **);
    const char *synopsis;  // arguments and what it does, as the usage shows them
};

// New commands go here: one row each.
const Command kCommands[] = {
    {"list", cmdList, "                          the cameras found: index, serial number, user ID, path"},
    {"info", cmdInfo, " [CAMERA]                 identity, versions, temperature and window of a camera"},
    {"get", cmdGet, " NAME...                   read parameters"},
    {"set", cmdSet, " NAME=VALUE...             write parameters (typed as each parameter is)"},
    {"params", cmdParams,
     " [--json | --long]       every readable parameter with its value or status\n"
     "                                (--long: by group, with unit, what is allowed now and the standard name)"},
    {"grab", cmdGrab,
     " [-n N] [-o DIR] [--format png|pgm|raw] [--buffers B] [--timeout MS] [NAME=VALUE...]\n"
     "                                stream N frames (default 10) and save them in DIR (default frames)"},
    {"file", cmdFile,
     " get ID PATH              copy flash file ID into a host file\n"
     "  file put ID PATH [--key KEY]  copy a host file into flash file ID"},
    {"userset", cmdUserSet,
     " load N                load and apply user set N\n"
     "  userset save N                save the present settings into user set N"},
    {"settings", cmdSettings,
     " save|load FILE       keep every setting in a host file (JSON), or apply one"},
    {"lens", cmdLens, " enable|fstop F|open|close|focus STEPS|infinity|macro|status"},
#ifdef ZYCAM_HAVE_SERVE
    {"serve", cmdServe,
     " [--camera C] [--bind ADDRESS] [--port PORT] [NAME=VALUE...]\n"
     "                                the live view in a browser, on http://127.0.0.1:8080/"},
#endif
};

int usage(FILE *to) {
    std::fputs("usage: zycam [-v] [--emulator] [--camera CAMERA] COMMAND [ARGS]\n"
               "       zycam --help | --version | COMMAND --help\n",
               to);
    // A synopsis may span several lines and brings its own line breaks and indentation, so its
    // text has to fit this layout of two spaces, name and synopsis.
    for (const Command &c : kCommands) std::fprintf(to, "  %s%s\n", c.name, c.synopsis);
    std::fputs(
        "CAMERA is an index (0), a serial number (0x00001A28 or sn:1A28) or a user ID (CAM0).\n"
#if defined(_WIN32)
        "-v shows the library's console notices and the emulator's diagnostic lines on standard error\n"
        "(the library's own diagnostic lines go to the system's debugger output).\n"
        "The cameras are the kernel driver's. --emulator, or ZYEMU_CAMERAS or ZYEMU_FLASH_DIR set, gives\n"
        "the emulated ones of libzyemu.dll beside zycam.exe, which these configure (emulator/README.md).\n",
#else
        "-v shows the library's diagnostic lines and console notices on standard error.\n"
        "The cameras are emulated; ZYEMU_CAMERAS and ZYEMU_FLASH_DIR configure them (emulator/README.md).\n"
        "--emulator changes nothing here; it is accepted so that command lines for Windows run as they are.\n",
#endif
        to);
    // Usage on stderr answers a wrong command line and gives 2; usage that was asked for goes to
    // stdout and gives 0.
    return to == stderr ? 2 : 0;
}

// One command's usage, as the full list shows it.
int commandUsage(const Command &c) {
    // Straight to stdout rather than out(): help is answered before initOutput has run.
    std::fprintf(stdout, "usage: zycam [-v] [--emulator] [--camera CAMERA] %s%s\n", c.name, c.synopsis);
    return 0;
}

// Looks at each argument after the verb, wherever it stands, so --help and -h cannot reach a
// command as values: "set NAME=1 -h" prints the usage and sets nothing.
bool asksForHelp(int argc, char **argv) {
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

int version() {
    std::fprintf(stdout, "zycam %s\n", ZYAPI_VERSION);
    return 0;
}

}  // namespace

// Reads the global options, then looks the verb up in kCommands and runs it. Help and version are
// answered before any set-up, so they need no camera. For a command the emulator is set up first
// and the output next, since handlers write through out(); a failure of either ends with 1 and the
// handler does not run.
int main(int argc, char **argv) {
    CameraChoice choice;
    bool emulator = false;
    int i = 1;
    // Stops at the first argument without a leading dash, which is taken as the verb; options
    // after it, such as grab's -n, are left to the command.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        if (a == "-v") {
            choice.verbose = true;
        } else if (a == "--emulator") {
            emulator = true;
        } else if (a == "--camera") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zycam: --camera needs a value\n");
                return 2;
            }
            choice.camera = argv[++i];
            choice.named = true;
            std::string error;
            // Checked now, with none of the parsed parts asked for: a name that does not parse
            // ends with 2 before any set-up.
            if (!zy::Device::parseIdentity(choice.camera, nullptr, nullptr, &error)) {
                std::fprintf(stderr, "zycam: --camera: %s\n", error.c_str());
                return 2;
            }
        } else if (a == "-h" || a == "--help") {
            return usage(stdout);
        } else if (a == "--version") {
            return version();
        } else {
            std::fprintf(stderr, "zycam: unknown option '%s'\n", argv[i]);
            return usage(stderr);
        }
    }
    if (i >= argc) return usage(stderr);
    std::string name = argv[i++];
    if (name == "help") return usage(stdout);
    if (name == "version") return version();
    for (const Command &c : kCommands) {
        if (name != c.name) continue;
        if (asksForHelp(argc - i, argv + i)) return commandUsage(c);
        if (!setUpEmulator(emulator)) return 1;
        if (!initOutput(choice.verbose)) return 1;
        if (choice.verbose) showEmulatorLines();
        // The flash is saved whatever the command returns, because keepEmulatorFlash comes first
        // in the condition below. A failed save turns a 0 into 1 but leaves a command's own error
        // code as it is.
        int rc = c.run(choice, argc - i, argv + i);
        // A write to the flash is done once its file holds it (file put has checked already).
        if (!keepEmulatorFlash() && rc == 0) rc = 1;
        std::fflush(out());
        return rc;
    }
    std::fprintf(stderr, "zycam: unknown command '%s'\n", name.c_str());
    return usage(stderr);
}
