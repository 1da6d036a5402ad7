/*
 * Gives Python access to a frame's pixels, either unpacked into numpy arrays or as raw payload
 * bytes, and decides when the frame's buffer goes back. A mutex guards the frame while the GIL is
 * released for unpacking or copying, and Python objects are handled with the GIL held. Pixel
 * access goes through use(), which locks the frame and refuses one whose buffer is gone. After
 * keep(), reads are answered from copies and no longer need the buffer.
 */
#include "PyFrame.h"

#include <cstring>
#include <string>

#include "Bindings.h"
#include "zyclient/Error.h"

namespace py = pybind11;

namespace zypy {

// Needs the GIL, which protects the list and the reference counts. A returned array has a second
// reference, so it is not handed out again until the caller drops it. With a size of 2 and both
// arrays in use, a third request gets a new array that the pool does not keep.
py::array_t<uint16_t> ArrayPool::take(uint32_t height, uint32_t width) {
    auto fits = [&](const py::array_t<uint16_t> &a) {
        return a.shape(0) == static_cast<py::ssize_t>(height) && a.shape(1) == static_cast<py::ssize_t>(width);
    };
    // Only the pool refers to it: nobody can see it change.
    for (py::array_t<uint16_t> &a : arrays_)
        if (a.ref_count() == 1 && fits(a)) return a;
    // Its contents are uninitialised, and a reused array still holds old pixels, so the caller
    // must fill the whole array.
    py::array_t<uint16_t> fresh({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
    if (arrays_.size() < size_) {
        arrays_.push_back(fresh);
    } else {
        // The pool is full and no idle array had the right shape, so any idle one found here is of
        // another size and can be replaced. Arrays still in use are left alone.
        for (py::array_t<uint16_t> &a : arrays_)
            if (a.ref_count() == 1) {  // of an earlier window
                a = fresh;
                break;
            }
    }
    return fresh;
}

// The header and the completeness flag are copied out, so they can still be read after the buffer
// is released. They are read from frame_, not from f, which has been moved from; frame_ must
// therefore be declared before them.
PyFrame::PyFrame(zy::Frame &&f, std::shared_ptr<ArrayPool> pool)
    : frame_(std::move(f)), header_(frame_.header()), complete_(frame_.complete()), pool_(std::move(pool)) {}

PyFrame::~PyFrame() {
    // The interpreter holds the GIL here: no other thread is inside this frame's methods.
    bool free = raw_.end();
    std::lock_guard<std::mutex> g(use_);
    if (free)
        frame_.release();
    else
        raw_.defer(std::move(frame_));
}

// The lock is awaited without the GIL because its holder may be in unpackInto, needing the GIL
// back before it can unlock. Waiting with the GIL held would deadlock the two threads.
std::unique_lock<std::mutex> PyFrame::use() {
    std::unique_lock<std::mutex> g(use_, std::defer_lock);
    {
        py::gil_scoped_release nogil;
        g.lock();
    }
    try {
        // Called only for the exception it throws when the frame has no buffer any more; the
        // result is not used. On failure the lock is freed as g goes out of scope.
        frame_.buffer();
    } catch (const zy::Error &e) {
        raiseValueError(e.context().c_str());
    }
    return g;
}

// The caller must hold use_, since the GIL no longer keeps other threads from releasing the frame
// meanwhile. It must also hold a reference to the array behind out.
void PyFrame::unpackInto(uint16_t *out, size_t count) {
    py::gil_scoped_release nogil;
    frame_.unpack(out, count);
}

py::object PyFrame::array() {
    if (kept_) return array_;
    std::unique_lock<std::mutex> g = use();
    // Tested after locking: a thread that waited while another unpacked finds the array ready and
    // does not unpack again.
    if (!array_) {
        py::array_t<uint16_t> a = pool_ ? pool_->take(header_.height, header_.width)
                                        : py::array_t<uint16_t>({static_cast<py::ssize_t>(header_.height),
                                                                 static_cast<py::ssize_t>(header_.width)});
        unpackInto(a.mutable_data(), static_cast<size_t>(a.size()));
        // Stored only once it is filled, so a failed unpack leaves array_ empty and the next call
        // tries again.
        array_ = std::move(a);
    }
    return array_;
}

// Nothing is converted, because a converted copy would receive the pixels in place of the caller's
// array. Only the total size is compared, not the shape: a 4 x 6 frame also fits a flat array of
// 24 samples.
py::object PyFrame::arrayInto(py::object out) {
    if (!py::isinstance<py::array>(out)) throw py::type_error("array_into takes a numpy array");
    py::array a = py::reinterpret_borrow<py::array>(out);
    if (!a.dtype().is(py::dtype::of<uint16_t>())) throw py::type_error("array_into takes a uint16 array");
    if ((a.flags() & py::array::c_style) == 0 || !a.writeable())
        raiseValueError("array_into takes a writeable C-contiguous array");
    // The cast comes before the multiplication, so on a 64-bit platform the product does not wrap
    // at 32 bits: 70000 x 70000 gives 4900000000.
    const size_t pixels = static_cast<size_t>(header_.width) * header_.height;
    if (static_cast<size_t>(a.size()) != pixels)
        raiseValueError(("array_into takes an array of " + std::to_string(header_.height) + " x " +
                         std::to_string(header_.width) + " samples, not " + std::to_string(a.size()))
                            .c_str());
    // A kept frame has given its buffer back, so the pixels come from the array that keep()
    // stored.
    if (kept_) {
        py::array_t<uint16_t> kept = py::reinterpret_borrow<py::array_t<uint16_t>>(array_);
        std::memcpy(a.mutable_data(), kept.data(), pixels * sizeof(uint16_t));
        return out;
    }
    std::unique_lock<std::mutex> g = use();
    unpackInto(static_cast<uint16_t *>(a.mutable_data()), pixels);
    return out;
}

py::object PyFrame::raw() {
    if (kept_) return kept_raw_;
    std::unique_lock<std::mutex> g = use();
    // Points into the frame's buffer without copying, so raw_ has to be asked through end() before
    // the buffer is released.
    return raw_.view(frame_.payload(), frame_.payloadSize());
}

void PyFrame::keep() {
    if (kept_) return;
    // Has to come before the lock below: array() takes use_ itself, and a std::mutex cannot be
    // locked twice by one thread.
    array();
    {
        std::unique_lock<std::mutex> g = use();
        size_t n = frame_.payloadSize();
        // Creates a bytes object of the right length with its contents unset. Writing into it is
        // allowed because no other code has seen it yet.
        py::object b =
            py::reinterpret_steal<py::object>(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n)));
        if (!b) throw py::error_already_set();
        char *out = PyBytes_AS_STRING(b.ptr());
        {
            py::gil_scoped_release nogil;
            std::memcpy(out, frame_.payload(), n);
        }
        kept_raw_ = std::move(b);
    }
    // Set before release(), which would otherwise drop array_. The block above has ended by now
    // because release() locks use_ again.
    kept_ = true;
    release();
}

// The buffer goes back at once when raw_.end() allows it; otherwise the frame moves to raw_, which
// takes over its release. raw_ is used with the GIL held, so the frame is first moved into a local
// under the lock and handed over afterwards.
void PyFrame::release() {
    if (!kept_) array_ = py::object();  // back to its pool once the caller lets go of it too
    bool free = raw_.end();
    zy::Frame held;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> g(use_);
        if (free)
            frame_.release();
        else
            held = std::move(frame_);
    }
    // Skipped when there is nothing to hand over, as after a direct release.
    if (held.valid()) raw_.defer(std::move(held));
}

void bindFrame(py::module_ &m) {
    // numpy's C API is loaded now, not while the first frame waits for its array.
    py::array_t<uint16_t> warm(0);
    // Turns a pointer to a uint32_t header field into a getter. It reads the copied header, so
    // these properties work on a released frame too.
    auto h = [](uint32_t zy::FrameHeader::*field) { return [field](const PyFrame &f) { return f.header().*field; }; };
    py::class_<PyFrame>(m, "Frame",
                        "One frame of a stream; its pixels stay readable until it is released or its stream closes")
        .def_property_readonly("array", &PyFrame::array,
                               "The pixels, numpy uint16, height x width, unpacked on first use (from the stream's "
                               "pool of arrays when it has one)")
        .def("array_into", &PyFrame::arrayInto, py::arg("out"),
             "Unpacks the pixels into `out` (uint16, C-contiguous, height x width samples) and returns it")
        .def_property_readonly("raw", &PyFrame::raw,
                               "The payload bytes as the camera sent them: a read-only memoryview of the buffer "
                               "itself, ended by release() (bytes once kept)")
        .def_property_readonly("number", h(&zy::FrameHeader::number), "The camera's frame number")
        .def_property_readonly(
            "timestamp_us", [](const PyFrame &f) { return f.header().timestamp_us; },
            "Board time at the frame's start, microseconds")
        .def_property_readonly("complete", &PyFrame::complete,
                               "False for a frame cut short because the buffer was too small")
        .def_property_readonly("lost", h(&zy::FrameHeader::lost),
                               "Frames this stream missed before this one (no buffer free), by the frame numbers")
        .def_property_readonly("camera_lost", h(&zy::FrameHeader::board_lost),
                               "The camera's own count of frames lost since its first start; stops do not reset it")
        .def_property_readonly("underrun", h(&zy::FrameHeader::underrun),
                               "Frames the camera cut short for want of buffer space, its own count")
        .def_property_readonly("width", h(&zy::FrameHeader::width), "Pixels per row")
        .def_property_readonly("height", h(&zy::FrameHeader::height), "Rows")
        .def_property_readonly("offset_x", h(&zy::FrameHeader::offset_x), "The window's first column on the sensor")
        .def_property_readonly("offset_y", h(&zy::FrameHeader::offset_y), "The window's first row on the sensor")
        .def_property_readonly("bits_per_pixel", h(&zy::FrameHeader::bits_per_pixel),
                               "Bits per sample in the payload: 8, 12 (two pixels in three bytes) or 16")
        .def_property_readonly("payload_bytes", h(&zy::FrameHeader::payload_bytes),
                               "Payload size the camera sent (a cut frame holds fewer)")
        .def_property_readonly("released", &PyFrame::released,
                               "True once the buffer went back (release(), or the frame was kept or dropped)")
        .def("keep", &PyFrame::keep, "Takes the pixels out and gives the buffer back: the frame outlives its stream")
        .def("release", &PyFrame::release, "Gives the buffer back to the stream; .array and .raw raise afterwards")
        .def("__array__", [](PyFrame &f, py::args) { return f.array(); })
        .def("__repr__", [](const PyFrame &f) {
            // Uses copied values only, so a released frame can be printed: a cut frame 7 of 640 by
            // 480 gives "<zyapi.Frame 7 640x480 cut>".
            return "<zyapi.Frame " + std::to_string(f.header().number) + " " + std::to_string(f.header().width) + "x" +
                   std::to_string(f.header().height) + (f.complete() ? "" : " cut") + ">";
        });
}

}  // namespace zypy
