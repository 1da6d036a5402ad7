/*
 * Lends a frame's bytes to Python through a small exporter object that counts the buffers taken
 * from it. view() makes the exporter and one cached memoryview; end() refuses new exports and
 * tells whether old ones remain. If some do, defer() parks the frame in the exporter, which can
 * outlive the RawView because each export holds a reference to it. The last release then frees the
 * frame. The counts have no lock of their own and rely on the GIL.
 */
#include "RawView.h"

namespace py = pybind11;

namespace zypy {
namespace {

// The object the memoryviews export from; counts their exports.
struct Exporter {
    PyObject_HEAD const uint8_t *data;
    Py_ssize_t size;
    Py_ssize_t exports;
    bool ended;
    zy::Frame *deferred;  // released when exports reach 0
};

void releaseDeferred(Exporter *e) {
    if (e->deferred == nullptr) return;
    zy::Frame *f = e->deferred;
    e->deferred = nullptr;
    f->release();
    delete f;
}

int getBuffer(PyObject *self, Py_buffer *view, int flags) {
    Exporter *e = reinterpret_cast<Exporter *>(self);
    if (e->ended) {
        PyErr_SetString(PyExc_ValueError, "the frame was released: its raw view has ended");
        return -1;
    }
    // Read-only, so a request for a writable buffer fails. Counted only on success, as a failed
    // request is never released.
    if (PyBuffer_FillInfo(view, self, const_cast<uint8_t *>(e->data), e->size, 1, flags) != 0) return -1;
    ++e->exports;
    return 0;
}

void releaseBuffer(PyObject *self, Py_buffer *) {
    Exporter *e = reinterpret_cast<Exporter *>(self);
    // Reaching 0 before defer() releases nothing: the frame is still its owner's.
    if (--e->exports == 0) releaseDeferred(e);
}

void dealloc(PyObject *self) {
    releaseDeferred(reinterpret_cast<Exporter *>(self));
    // Read before tp_free ends the object; an instance of a heap type owns a reference to its
    // type.
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot slots[] = {
    {Py_bf_getbuffer, reinterpret_cast<void *>(getBuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void *>(releaseBuffer)},
    {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
    {0, nullptr},
};
PyType_Spec exporter_type = {"zyapi._zyapi.RawPayload", sizeof(Exporter), 0, Py_TPFLAGS_DEFAULT, slots};

PyTypeObject *exporterType() {
    static PyTypeObject *type = [] {
        PyObject *t = PyType_FromSpec(&exporter_type);
        if (t == nullptr) throw py::error_already_set();
        return reinterpret_cast<PyTypeObject *>(t);  // kept for the process
    }();
    return type;
}

}  // namespace

RawView::~RawView() {
    end();
    Py_CLEAR(exporter_);
}

py::object RawView::view(const uint8_t *data, size_t size) {
    if (view_) return view_;
    if (exporter_ == nullptr) {
        PyTypeObject *type = exporterType();
        PyObject *o = type->tp_alloc(type, 0);
        if (o == nullptr) throw py::error_already_set();
        Exporter *e = reinterpret_cast<Exporter *>(o);
        e->data = data;
        e->size = static_cast<Py_ssize_t>(size);
        e->exports = 0;
        e->ended = false;
        e->deferred = nullptr;
        exporter_ = o;
    }
    // After end() the exporter refuses this request, so view() raises ValueError.
    view_ = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(exporter_));
    if (!view_) throw py::error_already_set();
    return view_;
}

bool RawView::end() {
    if (exporter_ == nullptr) return true;
    Exporter *e = reinterpret_cast<Exporter *>(exporter_);
    e->ended = true;
    if (view_) {
        // Refused while something exports from the view itself; it then ends with its last export.
        PyObject *r = PyObject_CallMethod(view_.ptr(), "release", nullptr);
        if (r == nullptr) PyErr_Clear();
        Py_XDECREF(r);
        view_ = py::object();
    }
    // Read after the release above, which lowers it. With the memoryview alone it goes from 1 to 0
    // and the result is true; with a numpy array on the view it stays 1.
    return e->exports == 0;
}

void RawView::defer(zy::Frame &&frame) {
    Exporter *e = reinterpret_cast<Exporter *>(exporter_);
    if (e == nullptr || e->exports == 0) {
        frame.release();
        return;
    }
    e->deferred = new zy::Frame(std::move(frame));
}

}  // namespace zypy
