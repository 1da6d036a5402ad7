// The parts of the _zyapi extension module, one binding function per file.
#pragma once

#include <pybind11/pybind11.h>

namespace zypy {

void bindEmulator(pybind11::module_ &m);

}  // namespace zypy
