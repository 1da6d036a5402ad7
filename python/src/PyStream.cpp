// _zyapi.Stream and _zyapi.Frame: frames as numpy arrays, waits that release the GIL and end on
// Ctrl-C, and no access to a buffer after its stream closed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "Console.h"
#include "PyDevice.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace py = pybind11;

namespace zypy {
namespace {

// Longest wait without looking at the interpreter's signals.
constexpr uint32_t kSliceMs = 100;

class PyFrame {
public:
    explicit PyFrame(zy::Frame &&f) : frame_(std::move(f)), header_(frame_.header()), complete_(frame_.complete()) {}
    ~PyFrame() {
        std::lock_guard<std::mutex> g(use_);
        frame_.release();
    }

    const zy::FrameHeader &header() const { return header_; }
    bool complete() const { return complete_; }

    py::object array() {
        if (kept_) return array_;
        std::unique_lock<std::mutex> g = use();
        if (!array_) {
            py::array_t<uint16_t> a(
                {static_cast<py::ssize_t>(header_.height), static_cast<py::ssize_t>(header_.width)});
            uint16_t *out = a.mutable_data();
            size_t n = static_cast<size_t>(a.size());
            {
                py::gil_scoped_release nogil;
                frame_.unpack(out, n);
            }
            array_ = std::move(a);
        }
        return array_;
    }

    py::object raw() {
        if (kept_) return raw_;
        std::unique_lock<std::mutex> g = use();
        if (!raw_) {
            size_t n = frame_.payloadSize();
            py::object b =
                py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n)));
            if (!b) throw py::error_already_set();
            char *out = PyBytes_AS_STRING(b.ptr());
            {
                py::gil_scoped_release nogil;
                std::memcpy(out, frame_.payload(), n);
            }
            raw_ = std::move(b);
        }
        return raw_;
    }

    // Takes the pixels out and gives the buffer back: the frame outlives its stream.
    void keep() {
        if (kept_) return;
        array();
        raw();
        kept_ = true;
        release();
    }

    void release() {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> g(use_);
        frame_.release();
    }

    bool released() const { return !kept_ && !frame_.valid(); }

private:
    // The frame's buffer, locked against a release on another thread; ValueError once it is gone.
    std::unique_lock<std::mutex> use() {
        std::unique_lock<std::mutex> g(use_, std::defer_lock);
        {
            py::gil_scoped_release nogil;
            g.lock();
        }
        try {
            frame_.buffer();
        } catch (const zy::Error &e) {
            raiseValueError(e.context().c_str());
        }
        return g;
    }

    std::mutex use_;
    zy::Frame frame_;
    zy::FrameHeader header_;
    bool complete_;
    bool kept_ = false;
    py::object array_, raw_;
};

class PyStream {
public:
    PyStream(py::object device, uint32_t buffers) : device_(std::move(device)) {
        if (buffers < 1 || buffers > 255) raiseValueError("a stream has 1 to 255 buffers");
        zy::Device &dev = openDevice(device_.cast<PyDevice &>());
        py::gil_scoped_release nogil;
        geometry_ = dev.geometry();
        stream_ = zy::Stream(dev, zy::StreamOptions{buffers, 0});
    }
    ~PyStream() { close(); }

    bool closed() const { return closed_ || device_.cast<PyDevice &>().device.isOpen() == false; }
    uint32_t lost() const { return lost_; }

    void start() {
        if (started_) return;
        if (closed()) raiseValueError("the stream is closed");
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> g(use_);
        if (!closed_ && !started_) {
            stream_.start();
            started_ = true;
        }
    }

    py::object next(double timeout_s) {
        using Clock = std::chrono::steady_clock;
        if (closed()) raiseValueError("the stream is closed");
        start();  // the time-out is the frame's: the start does not count against it
        bool forever = timeout_s < 0;
        Clock::time_point deadline =
            Clock::now() + std::chrono::microseconds(forever ? 0 : static_cast<int64_t>(timeout_s * 1e6));
        zy::Frame f;
        for (;;) {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            uint32_t slice = kSliceMs;
            if (!forever) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left < 0) left = 0;
                if (left < slice) slice = static_cast<uint32_t>(left);
            }
            uint32_t status;
            {
                py::gil_scoped_release nogil;
                std::lock_guard<std::mutex> g(use_);
                status = closed_ ? ZY_STATUS_BAD_ARGUMENT : stream_.next(f, slice);
            }
            if (status == ZY_STATUS_OK) break;
            if (closed()) raiseValueError("the stream is closed");
            if (status == ZY_STATUS_TIMEOUT && (forever || Clock::now() < deadline)) continue;
            throw zy::Error(status, "wait for a frame");
        }
        f.setWindow(geometry_.width, geometry_.height);
        lost_ = f.header().lost;
        return py::cast(new PyFrame(std::move(f)), py::return_value_policy::take_ownership);
    }

    void stop() {
        py::gil_scoped_release nogil;
        ConsoleGuard console;
        std::lock_guard<std::mutex> g(use_);
        if (started_ && !closed_ && stream_.running()) stream_.stop();
    }

    void close() {
        if (closed_.exchange(true)) return;
        py::gil_scoped_release nogil;
        ConsoleGuard console;
        stream_.kill();
        std::lock_guard<std::mutex> g(use_);
        stream_.close();
    }

private:
    py::object device_;  // keeps the camera open as long as its stream lives
    zy::Geometry geometry_;
    zy::Stream stream_;
    std::mutex use_;  // the zy::Stream object, between a wait and a close from another thread
    std::atomic<bool> closed_{false};
    std::atomic<bool> started_{false};
    uint32_t lost_ = 0;
};

}  // namespace

void bindStream(py::module_ &m) {
    // numpy's C API is loaded now, not while the first frame waits for its array.
    py::array_t<uint16_t> warm(0);
    py::class_<PyStream>(m, "Stream")
        .def(py::init<py::object, uint32_t>(), py::arg("device"), py::arg("buffers"))
        .def("next", &PyStream::next, py::arg("timeout"))
        .def("start", &PyStream::start)
        .def("stop", &PyStream::stop)
        .def("close", &PyStream::close)
        .def_property_readonly("closed", &PyStream::closed)
        .def_property_readonly("lost", &PyStream::lost);

    py::class_<PyFrame>(m, "Frame",
                        "One frame of a stream; its pixels stay readable until it is released or its stream closes")
        .def_property_readonly("array", &PyFrame::array, "the pixels, numpy uint16, height x width")
        .def_property_readonly("raw", &PyFrame::raw, "the payload bytes as the camera sent them")
        .def_property_readonly("number", [](const PyFrame &f) { return f.header().number; })
        .def_property_readonly("timestamp_us", [](const PyFrame &f) { return f.header().timestamp_us; })
        .def_property_readonly("complete", &PyFrame::complete)
        .def_property_readonly("lost", [](const PyFrame &f) { return f.header().lost; })
        .def_property_readonly("camera_lost", [](const PyFrame &f) { return f.header().board_lost; })
        .def_property_readonly("underrun", [](const PyFrame &f) { return f.header().underrun; })
        .def_property_readonly("width", [](const PyFrame &f) { return f.header().width; })
        .def_property_readonly("height", [](const PyFrame &f) { return f.header().height; })
        .def_property_readonly("offset_x", [](const PyFrame &f) { return f.header().offset_x; })
        .def_property_readonly("offset_y", [](const PyFrame &f) { return f.header().offset_y; })
        .def_property_readonly("bits_per_pixel", [](const PyFrame &f) { return f.header().bits_per_pixel; })
        .def_property_readonly("payload_bytes", [](const PyFrame &f) { return f.header().payload_bytes; })
        .def_property_readonly("released", &PyFrame::released)
        .def("keep", &PyFrame::keep, "takes the pixels out and gives the buffer back")
        .def("release", &PyFrame::release, "gives the buffer back to the stream")
        .def("__array__", [](PyFrame &f, py::args) { return f.array(); })
        .def("__repr__", [](const PyFrame &f) {
            return "<zyapi.Frame " + std::to_string(f.header().number) + " " + std::to_string(f.header().width) + "x" +
                   std::to_string(f.header().height) + (f.complete() ? "" : " cut") + ">";
        });
}

}  // namespace zypy
