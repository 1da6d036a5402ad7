// _zyapi.Device: open, typed get and set by name, close; _zyapi.cameras().
#include "PyDevice.h"

#include <climits>
#include <cstring>

#include "Bindings.h"
#include "Console.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"

namespace py = pybind11;

namespace zypy {

// The order of the two guards matters: the GIL is given up before waiting for the console lock and
// taken back only after standard output is restored. Other Python threads keep running while the
// camera opens.
PyDevice::PyDevice(uint32_t id, uint32_t by) {
    py::gil_scoped_release nogil;
    ConsoleGuard console;
    device = zy::Device(id, static_cast<zy::Device::OpenBy>(by));
}

// Also runs after an explicit close() from Python. Closing here, inside the guards, keeps the
// library's output off standard output, which the member's own destructor would not do.
PyDevice::~PyDevice() {
    py::gil_scoped_release nogil;
    ConsoleGuard console;
    device.close();
}

// Checks only at the moment of the call. The reference belongs to d and must not be kept beyond
// it.
zy::Device &openDevice(PyDevice &d) {
    if (!d.device.isOpen()) raiseValueError("the camera is closed");
    return d.device;
}

namespace {

// With UTF-8 a lone byte such as 0xE9 would raise an error; here it becomes the character U+00E9.
py::str text(const std::string &s) {
    // Device texts are bytes; Latin-1 maps every one of them.
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr));
}

// Needs the GIL. Whatever is neither an integer nor a double must be a string, otherwise std::get
// throws.
py::object toPython(const zy::Value &v) {
    if (const int64_t *i = std::get_if<int64_t>(&v)) return py::int_(*i);
    if (const double *f = std::get_if<double>(&v)) return py::float_(*f);
    return text(std::get<std::string>(v));
}

// A Python str may contain NUL, where a C string ends: "a\0b" could then be taken for "a".
void checkName(const std::string &name) {
    if (name.find('\0') != std::string::npos) raiseValueError("a parameter name holds no NUL character");
}

// Integers travel as the library's 32-bit field: unsigned values above 2^31 as their bit pattern.
zy::Value fromPython(const py::handle &value) {
    // A bool counts as an integer, so True is sent as 1.
    if (PyBool_Check(value.ptr()) || PyLong_Check(value.ptr())) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        // The overflow flag has to be tested as well: for an int beyond 64 bits the conversion
        // returns -1, which would pass the range test.
        if (overflow != 0 || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
            raiseValueError("an integer parameter value fits 32 bits");
        // Maps the upper half of the unsigned range to negative numbers: 4294967295 becomes -1 and
        // 2147483648 becomes -2147483648, while 2147483647 stays as it is.
        if (v > INT32_MAX) v -= 0x100000000LL;
        return zy::Value{static_cast<int64_t>(v)};
    }
    if (PyFloat_Check(value.ptr())) return zy::Value{PyFloat_AsDouble(value.ptr())};
    if (PyUnicode_Check(value.ptr())) {
        std::string s = value.cast<std::string>();
        if (s.find('\0') != std::string::npos) raiseValueError("a text value holds no NUL character");
        return zy::Value{s};
    }
    throw py::type_error(std::string("a parameter value is an int, a float or a str, not ") +
                         Py_TYPE(value.ptr())->tp_name);
}

// In the catalogue's type: the library's type query fails for some texts ("device_version").
zy::Value read(const zy::Device &dev, const std::string &name) {
    // A name that is not in the catalogue, or has no type there, goes to the library's own type
    // detection.
    const zy::ParamInfo *info = zy::findParam(name);
    if (info == nullptr || !info->has_type) return dev.get(name);
    switch (info->type) {
    case zy::ParamType::Int: {
        // For a hexadecimal entry the field -1 is returned as 4294967295; for other entries it
        // stays -1.
        int32_t v = dev.getInt(name);
        // Hexadecimal identities are unsigned 32-bit numbers.
        return info->hex ? zy::Value{static_cast<int64_t>(static_cast<uint32_t>(v))} : zy::Value{int64_t{v}};
    }
    case zy::ParamType::Int64: return zy::Value{dev.getInt64(name)};
    case zy::ParamType::Float: return zy::Value{static_cast<double>(dev.getFloat(name))};
    case zy::ParamType::String: break;
    }
    return zy::Value{dev.getString(name)};
}

// Identities read as 32-bit integers.
uint32_t identity(PyDevice &d, const char *name) {
    // The cast undoes the signed reading, so an identity with its top bit set comes out positive.
    zy::Device &dev = openDevice(d);
    py::gil_scoped_release nogil;
    return static_cast<uint32_t>(dev.getInt(name));
}

}  // namespace

void bindDevice(py::module_ &m) {
    m.def("cameras", [] {
        std::vector<zy::CameraInfo> list;
        {
            py::gil_scoped_release nogil;
            list = zy::cameras();
        }
        py::list out;
        for (const zy::CameraInfo &c : list) {
            // The serial number arrives as hexadecimal text: "1A" becomes 26. Text without any
            // leading digits makes std::stoul throw.
            uint32_t serial = static_cast<uint32_t>(std::stoul(c.serial_number, nullptr, 16));
            out.append(py::make_tuple(c.index, serial, c.user_id, text(c.path)));
        }
        return out;
    });

    py::class_<PyDevice>(m, "Device")
        .def(py::init<uint32_t, uint32_t>(), py::arg("id"), py::arg("by"))
        .def("close",
             [](PyDevice &d) {
                 // Once this has run, openDevice raises ValueError for the methods that go through
                 // it, while closed can still be read.
                 py::gil_scoped_release nogil;
                 ConsoleGuard console;
                 d.device.close();
             })
        .def_property_readonly("closed", [](PyDevice &d) { return !d.device.isOpen(); })
        .def_property_readonly("serial_number", [](PyDevice &d) { return identity(d, "device_serial_number"); })
        .def_property_readonly("user_id", [](PyDevice &d) { return zy::userIdText(identity(d, "device_user_id")); })
        .def(
            "get",
            [](PyDevice &d, const std::string &name) {
                checkName(name);
                zy::Device &dev = openDevice(d);
                zy::Value v;
                {
                    // Only the read runs without the GIL; toPython creates Python objects and has
                    // to come after this scope.
                    py::gil_scoped_release nogil;
                    v = read(dev, name);
                }
                return toPython(v);
            },
            py::arg("name"))
        .def(
            "set",
            [](PyDevice &d, const std::string &name, const py::handle &value) {
                checkName(name);
                // Converted before the GIL is released, since it inspects a Python object. An
                // unsuitable value is thus refused before the device is looked at.
                zy::Value v = fromPython(value);
                zy::Device &dev = openDevice(d);
                py::gil_scoped_release nogil;
                ConsoleGuard console;
                dev.set(name, v);
            },
            py::arg("name"), py::arg("value"));
}

}  // namespace zypy
