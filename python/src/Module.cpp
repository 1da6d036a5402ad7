#include "Bindings.h"
#include "DebugLines.h"

PYBIND11_MODULE(_zyapi, m) {
    m.doc() = "zyApi cameras from Python (the extension part of the zyapi package)";
    zypy::bindErrors(m);
    pybind11::module_ emu = m.def_submodule("emulator", "control panel of the emulated camera machine");
    zypy::bindEmulator(emu);
    zypy::bindDevice(m);
    zypy::bindFrame(m);
    zypy::bindStream(m);
    zypy::bindCatalogue(m);
    zypy::bindLog(m);
}
