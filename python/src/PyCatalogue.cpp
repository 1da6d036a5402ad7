// _zyapi.catalogue(): the client layer's parameter catalogue as plain tuples; what a parameter
// allows now, standard names, user set save and settings files.
#include "Bindings.h"
#include "PyDevice.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"
#include "zyclient/Persist.h"
#include "zyclient/Range.h"
#include "zyclient/StandardNames.h"

namespace py = pybind11;

namespace zypy {

// The device functions below share one pattern: check that the device is open while holding the
// GIL, then release it for the library's work. Nothing after the release may touch a Python
// object.
void bindCatalogue(py::module_ &m) {
    m.def("catalogue", [] {
        size_t count = 0;
        const zy::ParamInfo *entries = zy::catalogue(&count);
        // Built afresh on every call, so a caller may change the list without affecting later
        // ones.
        py::list out;
        for (size_t i = 0; i < count; ++i) {
            const zy::ParamInfo &p = entries[i];
            py::object type = py::none();
            // The type stays None for an entry that declares none.
            if (p.has_type) type = py::str(zy::typeName(p.type));
            py::list codes;
            for (size_t k = 0; k < p.entry_count; ++k)
                codes.append(py::make_tuple(p.entries[k].value, p.entries[k].name, p.entries[k].description));
            py::object range = py::none();
            // An empty minimum text marks an entry without a range, which gives None instead of a
            // tuple of empty strings.
            if (p.range.min[0] != '\0') range = py::make_tuple(p.range.min, p.range.max, p.range.inc, p.range.rule, p.range.dynamic);
            // Fields are told apart by position alone, so the Python code that unpacks the tuple
            // must change together with this order. The suffixes are split at whitespace into a
            // list; an empty text gives an empty list.
            out.append(py::make_tuple(p.name, type, p.readable, p.writable, p.command, p.hex,
                                      py::str(p.suffixes).attr("split")(), p.description, p.unit, p.group,
                                      p.standard_name, p.standard_scale, p.user_set_feature, p.host_path, range,
                                      codes));
        }
        return out;
    });
    // (min, max, inc) now, in the unit of the name given; zyapi.Error when a read the rule needs fails.
    m.def("limits", [](PyDevice &d, const std::string &name) {
        zy::Device &dev = openDevice(d);
        zy::Limits l;
        uint32_t status;
        {
            py::gil_scoped_release nogil;
            status = zy::currentLimits(dev, name, &l);
        }
        // Thrown after the inner scope, with the GIL held again. The parameter name goes along as
        // the error's context.
        if (status != ZY_STATUS_OK) throw zy::Error(status, name);
        return py::make_tuple(l.min, l.max, l.inc);
    }, py::arg("device"), py::arg("name"));
    m.def("accepted", [](PyDevice &d, const std::string &name) {
        zy::Device &dev = openDevice(d);
        py::gil_scoped_release nogil;
        // The C++ result is made without the GIL; pybind11 converts it after nogil has ended.
        return zy::acceptedText(dev, name);
    }, py::arg("device"), py::arg("name"));
    // (library name, scale) of a library or standard name; None when neither.
    m.def("resolve", [](const std::string &name) -> py::object {
        // The return type is spelled out because the two branches yield different types, None and
        // a tuple. The scale starts at 1, which stands unless the lookup changes it.
        double scale = 1;
        const zy::ParamInfo *p = zy::findAnyName(name, &scale);
        if (p == nullptr) return py::none();
        return py::make_tuple(p->name, scale);
    }, py::arg("name"));
    m.def("save_user_set", [](PyDevice &d, uint32_t n) {
        zy::Device &dev = openDevice(d);
        py::gil_scoped_release nogil;
        zy::saveUserSet(dev, n);
    }, py::arg("device"), py::arg("index"));
    m.def("save_settings", [](PyDevice &d, const std::string &path) {
        zy::Device &dev = openDevice(d);
        py::gil_scoped_release nogil;
        zy::saveSettings(dev, path);
    }, py::arg("device"), py::arg("path"));
    m.def("load_settings", [](PyDevice &d, const std::string &path) {
        zy::Device &dev = openDevice(d);
        py::gil_scoped_release nogil;
        zy::loadSettings(dev, path);
    }, py::arg("device"), py::arg("path"));
    // A settings file's fault: zyapi.SettingsError(message, line).
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const zy::SettingsError &e) {
            py::object cls = py::module_::import("zyapi._catalogue").attr("SettingsError");
            PyErr_SetObject(cls.ptr(), cls(e.what(), e.line()).ptr());
        }
    });
}

}  // namespace zypy
