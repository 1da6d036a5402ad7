// The parts of the _zyapi extension module, one binding function per file.
#pragma once

#include <pybind11/pybind11.h>

namespace zypy {

void bindErrors(pybind11::module_ &m);
void bindEmulator(pybind11::module_ &m);
void bindDevice(pybind11::module_ &m);
void bindFrame(pybind11::module_ &m);
void bindStream(pybind11::module_ &m);
void bindCatalogue(pybind11::module_ &m);

// Raises ValueError with this message (a use of something closed or released).
[[noreturn]] void raiseValueError(const char *message);

}  // namespace zypy
