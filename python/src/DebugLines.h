// The library's diagnostic lines (its debugger output channel), written by library threads without
// the GIL: kept for zyapi.emulator's capture and standard error, and queued for the "zyapi" logger,
// which the interpreter's main thread is asked to feed (a pending call) or any caller feeds.
#pragma once

#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace zypy {

// Attaches the listener (again: an emulator reset detaches it).
void listenToDebugLines();
void setDebugCopies(bool toStderr, bool capture);
std::vector<std::string> takeCapturedLines();
void bindLog(pybind11::module_ &m);

}  // namespace zypy
