// Whether zycam talks to the emulated camera machine, and reaching it.
#pragma once

// Before the first library call. On Windows the library talks to the cameras' kernel driver unless the
// process has loaded the emulator, which this does when the command line (--emulator: `option`) or the
// emulator's environment asks for the emulated cameras; elsewhere the library always uses the emulator.
// False, with the reason on standard error, when it was asked for and cannot be loaded.
bool setUpEmulator(bool option);

// Shows the emulated machine's diagnostic lines (on Linux also the library's) on standard error.
void showEmulatorLines();

// Writes the emulated cameras' changed flash to their files now (nothing without the emulator).
// False, with the reason on standard error, when one could not be written: what was written to
// its flash since the last save is not kept.
bool keepEmulatorFlash();
