// What a Device and its Streams share: the handle, and the streams to close before it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "zyApi.h"

namespace zy {
namespace detail {

class StreamOwner {
public:
    virtual ~StreamOwner() = default;
    virtual void closeStream() noexcept = 0;
};

struct DeviceCore {
    ~DeviceCore();
    uint32_t close() noexcept;
    // Registers a stream that close() ends first.
    void adopt(const std::shared_ptr<StreamOwner> &s);
    // The open handle; throws Error(11) once closed.
    HANDLE live() const;

    mutable std::mutex mutex;
    HANDLE handle = nullptr;
    std::vector<std::weak_ptr<StreamOwner>> streams;
};

}  // namespace detail
}  // namespace zy
