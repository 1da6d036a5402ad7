#include "Emulator.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Portable.h"
#include "zyemu.h"

namespace {

void printLine(void *, const char *line) { std::fputs(line, stderr); }

#if defined(_WIN32)
// zycam.exe links the release DLL and does not import the emulator: without it, it is what an
// application of the library is. The emulator is only looked for beside zycam.exe.
constexpr const char *kEmulatorFile = "libzyemu.dll";
void *g_emulator = nullptr;

// The variables the emulator reads; an empty one configures nothing.
const char *const kEmulatorVariables[] = {"ZYEMU_CAMERAS", "ZYEMU_FLASH_DIR"};

// True when the command line or the emulator's environment asks for the emulated cameras.
bool emulatorAsked(bool option) {
    if (option) return true;
    for (const char *name : kEmulatorVariables) {
        const char *v = std::getenv(name);
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}
#endif

}  // namespace

bool setUpEmulator(bool option) {
#if defined(_WIN32)
    if (!emulatorAsked(option)) return true;
    const std::string dir = port::programDir();
    if (dir.empty()) {
        std::fprintf(stderr, "zycam: the emulated camera was asked for, but zycam cannot tell its own directory\n");
        return false;
    }
    std::string error;
    g_emulator = port::loadLibrary(dir + kEmulatorFile, &error);
    if (g_emulator == nullptr) {
        std::fprintf(stderr, "zycam: the emulated camera was asked for, but %s%s cannot be loaded (%s)\n", dir.c_str(),
                     kEmulatorFile, error.c_str());
        return false;
    }
#else
    (void)option;
#endif
    return true;
}

void showEmulatorLines() {
#if defined(_WIN32)
    // The release DLL's own lines go to the system's debugger output only.
    if (g_emulator == nullptr) return;
    auto attach = port::findSymbol<decltype(&zyemu_set_debug_listener)>(g_emulator, "zyemu_set_debug_listener");
    if (attach != nullptr) attach(printLine, nullptr);
#else
    zyemu_set_debug_listener(printLine, nullptr);
#endif
}

bool keepEmulatorFlash() {
#if defined(_WIN32)
    if (g_emulator == nullptr) return true;
    auto save = port::findSymbol<decltype(&zyemu_save_flash)>(g_emulator, "zyemu_save_flash");
    const bool ok = save == nullptr || save() == 0;
#else
    const bool ok = zyemu_save_flash() == 0;
#endif
    static bool told = false;
    if (!ok && !told)
        std::fputs("zycam: the emulated camera's flash file could not be written: this run's changes to it are lost\n",
                   stderr);
    told = told || !ok;
    return ok;
}
