// _zyapi.catalogue(): the client layer's parameter catalogue as plain tuples.
#include "Bindings.h"
#include "zyclient/Catalogue.h"

namespace py = pybind11;

namespace zypy {

void bindCatalogue(py::module_ &m) {
    m.def("catalogue", [] {
        size_t count = 0;
        const zy::ParamInfo *entries = zy::catalogue(&count);
        py::list out;
        for (size_t i = 0; i < count; ++i) {
            const zy::ParamInfo &p = entries[i];
            // An entry without a type shows None, so Python can tell it from a typed one.
            py::object type = py::none();
            if (p.has_type) type = py::str(zy::typeName(p.type));
            // Python's split() without arguments cuts at whitespace: "a b" becomes ['a', 'b'], and
            // an empty text gives an empty list, not [''].
            out.append(py::make_tuple(p.name, type, p.readable, p.writable, p.command, p.hex,
                                      py::str(p.suffixes).attr("split")(), p.description));
        }
        return out;
    });
}

}  // namespace zypy
