// _zyapi.Stream: waits that release the GIL and end on Ctrl-C, and no access to a buffer after its
// stream closed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "Bindings.h"
#include "Console.h"
#include "PyDevice.h"
#include "PyFrame.h"
#include "zyclient/Error.h"
#include "zyclient/Stream.h"

namespace py = pybind11;

namespace zypy {
namespace {

// Longest wait without looking at the interpreter's signals.
constexpr uint32_t kSliceMs = 100;

// Every use of stream_ after construction holds use_, except kill(), which must reach a wait that
// holds it. The GIL is released before use_ is taken and taken back after use_ is free, so no
// thread waits for one while holding the other.
class PyStream {
public:
    PyStream(py::object device, uint32_t buffers, uint32_t arrays) : device_(std::move(device)) {
        if (buffers < 1 || buffers > 255) raiseValueError("a stream has 1 to 255 buffers");
        if (arrays > 1024) raiseValueError("a stream's pool has at most 1024 arrays");
        if (arrays > 0) pool_ = std::make_shared<ArrayPool>(arrays);
        zy::Device &dev = openDevice(device_.cast<PyDevice &>());
        // The cast above needs the GIL, the camera calls below do not. If one throws, the GIL is
        // back before device_ is dropped.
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
        // Looked at again under the lock: another thread may have started or closed the stream
        // since the checks above.
        if (!closed_ && !started_) {
            stream_.start();
            started_ = true;
        }
    }

    // Waits in slices. A timeout of 0.25 s gives slices of about 100, 100 and 50 ms, 0 polls once,
    // and a negative one waits until a frame, a signal, an error or a close.
    PyFrame *next(double timeout_s) {
        using Clock = std::chrono::steady_clock;
        if (closed()) raiseValueError("the stream is closed");
        start();  // the time-out is the frame's: the start does not count against it
        bool forever = timeout_s < 0;
        Clock::time_point deadline =
            Clock::now() + std::chrono::microseconds(forever ? 0 : static_cast<int64_t>(timeout_s * 1e6));
        zy::Frame f;
        for (;;) {
            // Needs the GIL, so it runs between slices; an exception from a signal handler ends
            // the wait here.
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
                // A close may have come in before the lock was taken. The status set here only
                // leads to the closed check below, which raises ValueError.
                status = closed_ ? ZY_STATUS_BAD_ARGUMENT : stream_.next(f, slice);
            }
            if (status == ZY_STATUS_OK) break;
            if (closed()) raiseValueError("the stream is closed");
            // Only a time-out with time left goes round again; an interrupt's 113 leaves through
            // the throw.
            if (status == ZY_STATUS_TIMEOUT && (forever || Clock::now() < deadline)) continue;
            throw zy::Error(status, "wait for a frame");
        }
        f.setWindow(geometry_.width, geometry_.height);
        lost_ = f.header().lost;
        return new PyFrame(std::move(f), pool_);
    }

    // May wait for the slice of a next() in progress, as that holds use_.
    void stop() {
        py::gil_scoped_release nogil;
        ConsoleGuard console;
        std::lock_guard<std::mutex> g(use_);
        if (started_ && !closed_ && stream_.running()) stream_.stop();
    }

    // Ends the wait in progress (or the next one) with 113; any thread.
    void interrupt() {
        // Takes no lock: next() holds use_ while it waits, and the kill has to end that wait.
        py::gil_scoped_release nogil;
        stream_.kill();
    }

    void close() {
        // The first caller does the work; later ones, the destructor among them, return at once,
        // even while the first is still closing.
        if (closed_.exchange(true)) return;
        py::gil_scoped_release nogil;
        ConsoleGuard console;
        // Before the lock, so that a next() in progress gives up use_ without sitting out its
        // slice.
        stream_.kill();
        std::lock_guard<std::mutex> g(use_);
        stream_.close();
    }

private:
    // Declared first, so destroyed after stream_.
    py::object device_;  // keeps the camera open as long as its stream lives
    zy::Geometry geometry_;
    zy::Stream stream_;
    std::mutex use_;  // the zy::Stream object, between a wait and a close from another thread
    std::atomic<bool> closed_{false};
    // Not cleared by stop(): a stream is started at most once.
    std::atomic<bool> started_{false};
    uint32_t lost_ = 0;
    std::shared_ptr<ArrayPool> pool_;
};

}  // namespace

void bindStream(py::module_ &m) {
    py::class_<PyStream>(m, "Stream")
        .def(py::init<py::object, uint32_t, uint32_t>(), py::arg("device"), py::arg("buffers"), py::arg("arrays") = 0)
        .def("start", &PyStream::start)
        .def("next", &PyStream::next, py::arg("timeout"), py::return_value_policy::take_ownership)
        .def("interrupt", &PyStream::interrupt)
        .def("stop", &PyStream::stop)
        .def("close", &PyStream::close)
        .def_property_readonly("closed", &PyStream::closed)
        .def_property_readonly("lost", &PyStream::lost);
}

}  // namespace zypy
