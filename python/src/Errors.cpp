// zy::Error becomes zyapi.Error, or its subclass for the status's kind (status, ZY_STATUS_ name,
// sentence, the failed call).
#include "Bindings.h"
#include "zyclient/Error.h"

namespace py = pybind11;

namespace zypy {

// Does not return, so callers use it as a guard and carry on below it without an else.
void raiseValueError(const char *message) { throw py::value_error(message); }

void bindErrors(py::module_ &m) {
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const zy::Error &e) {
            py::object error =
                py::module_::import("zyapi._errors").attr("error_for")(e.status(), e.name(), e.sentence(), e.context());
            PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
    m.def(
        "status_name", [](uint32_t status) { return zy::statusName(status); }, py::arg("status"));
    m.def(
        "status_sentence", [](uint32_t status) { return zy::statusSentence(status); }, py::arg("status"));
}

}  // namespace zypy
