// zy::Error becomes zyapi.Error (status, ZY_STATUS_ name, sentence, the failed call).
#include "Bindings.h"
#include "zyclient/Error.h"

namespace py = pybind11;

namespace zypy {

// Does not return, so callers use it as a guard and carry on below it without an else.
void raiseValueError(const char *message) { throw py::value_error(message); }

void bindErrors(py::module_ &m) {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Only zy::Error is handled below; anything else passes through to pybind11's next
            // translator.
            if (p) std::rethrow_exception(p);
        } catch (const zy::Error &e) {
            // Found at raise time, so the extension loads without importing zyapi._errors.
            py::object cls = py::module_::import("zyapi._errors").attr("Error");
            PyErr_SetObject(cls.ptr(), cls(e.status(), e.name(), e.sentence(), e.context()).ptr());
        }
    });
    m.def("status_name", [](uint32_t status) { return zy::statusName(status); });
    m.def("status_sentence", [](uint32_t status) { return zy::statusSentence(status); });
}

}  // namespace zypy
