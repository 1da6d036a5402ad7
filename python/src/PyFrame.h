// _zyapi.Frame: one frame of a stream, its pixels as numpy arrays and its payload as a view.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <pybind11/numpy.h>

#include "RawView.h"
#include "zyclient/Frame.h"

namespace zypy {

// The arrays a stream unpacks into, taken again once nothing but the pool refers to one; GIL held.
class ArrayPool {
public:
    explicit ArrayPool(size_t size) : size_(size) {}
    pybind11::array_t<uint16_t> take(uint32_t height, uint32_t width);

private:
    size_t size_;
    std::vector<pybind11::array_t<uint16_t>> arrays_;
};

class PyFrame {
public:
    PyFrame(zy::Frame &&f, std::shared_ptr<ArrayPool> pool);
    ~PyFrame();

    const zy::FrameHeader &header() const { return header_; }
    bool complete() const { return complete_; }

    pybind11::object array();
    pybind11::object arrayInto(pybind11::object out);
    pybind11::object raw();
    void keep();
    void release();
    bool released() const { return !kept_ && !frame_.valid(); }

private:
    std::unique_lock<std::mutex> use();
    void unpackInto(uint16_t *out, size_t count);

    std::mutex use_;  // the frame's buffer, between a wait with the GIL released and a release
    zy::Frame frame_;
    zy::FrameHeader header_;
    bool complete_;
    bool kept_ = false;
    std::shared_ptr<ArrayPool> pool_;
    pybind11::object array_, kept_raw_;
    RawView raw_;
};

void bindFrame(pybind11::module_ &m);

}  // namespace zypy
