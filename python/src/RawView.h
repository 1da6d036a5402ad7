// A frame's payload as a read-only memoryview without a copy. Releasing the frame ends the view; a
// view still exported then (a numpy array made from it) keeps the buffer out of the camera's queue
// until the last export ends, so no view ever reads a buffer being filled again.
#pragma once

#include <pybind11/pybind11.h>

#include "zyclient/Frame.h"

namespace zypy {

class RawView {
public:
    RawView() = default;
    RawView(const RawView &) = delete;
    RawView &operator=(const RawView &) = delete;
    ~RawView();

    // The memoryview of [data, data + size), made on the first call; GIL held.
    pybind11::object view(const uint8_t *data, size_t size);
    // Ends the view: true when nothing exports the payload any more, so the buffer may go back. GIL held.
    bool end();
    // Hands the frame over, to be released when the last export ends; GIL held.
    void defer(zy::Frame &&frame);

private:
    PyObject *exporter_ = nullptr;
    pybind11::object view_;
};

}  // namespace zypy
