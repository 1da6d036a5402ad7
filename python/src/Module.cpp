/*
 * Assembles the extension module by running each binding function on it, with the emulator's
 * functions in a submodule and the diagnostic listener attached last.
 */
#include "Bindings.h"
#include "zyApiVersion.h"
#include "DebugLines.h"

PYBIND11_MODULE(_zyapi, m) {
    m.doc() = "zyApi cameras from Python (the extension part of the zyapi package)";
    m.attr("__version__") = ZYAPI_VERSION;
    zypy::bindErrors(m);
    pybind11::module_ emu = m.def_submodule("emulator", "control panel of the emulated camera machine");
    zypy::bindEmulator(emu);
    zypy::bindDevice(m);
    zypy::bindFrame(m);
    zypy::bindStream(m);
    zypy::bindCatalogue(m);
    zypy::bindLog(m);
}
