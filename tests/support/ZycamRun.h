// Runs the zycam of this build on the tool's default emulated machine, with its standard error
// in its standard output.
#pragma once

#include <string>

#include "Portable.h"

struct ToolRun {
    int code = -1;
    std::string out;
};

// On Windows zycam talks to the kernel driver unless asked for the emulated camera.
inline std::string zycamLine() {
#if defined(_WIN32)
    return port::shellQuote(ZYCAM_EXE) + " --emulator";
#else
    return port::shellQuote(ZYCAM_EXE);
#endif
}

// The tool's default machine, whatever the test's environment configures; `flash_dir` is its
// ZYEMU_FLASH_DIR for this run only ("" for none).
inline ToolRun zycam(const std::string &args, const std::string &flash_dir = "") {
    port::unsetEnv("ZYEMU_CAMERAS");
    port::unsetEnv("ZYEMU_FLASH_DIR");
    if (!flash_dir.empty()) port::setEnv("ZYEMU_FLASH_DIR", flash_dir.c_str());
    ToolRun r;
    r.code = port::runCommand(zycamLine() + " " + args + " 2>&1", &r.out);
    port::unsetEnv("ZYEMU_FLASH_DIR");
    return r;
}
