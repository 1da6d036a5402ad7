/*
 * Maps register reads and writes from a client onto the parameters of a camera device, driven by a
 * feature table. An access first passes check, which looks up the address and tests size, access
 * rights and locking, and then goes to readFeature or writeFeature. Features with a library
 * parameter are forwarded to the device, with zy::Error turned into a protocol status; those
 * without one are answered here from the pixel format, the lock flag, the sensor geometry or the
 * Acquisition object. mutex_ guards the pixel format and the remembered values of write-only
 * features.
 */
#include "CameraSpace.h"

#include <cmath>
#include <cstring>

#include "Gev.h"
#include "zyclient/Error.h"
#include "zyclient/Persist.h"

namespace gev {

namespace {

// The library's parameters that read or write host files; no feature may name them.
bool hostPath(const char *param) {
    // find treats a table entry naming one of these as absent, so both reads and writes of it end
    // in kInvalidAddress.
    return std::strcmp(param, "nvmem_file_read_name") == 0 || std::strcmp(param, "nvmem_file_write_name") == 0;
}

// Several library codes share one protocol status; a code not listed becomes the general kError.
uint16_t statusOf(uint32_t library) {
    switch (library) {
    case ZY_STATUS_NOT_IMPLEMENTED:
    case ZY_STATUS_UNSUPPORTED: return kNotImplemented;
    case ZY_STATUS_READ_ONLY: return kWriteProtect;
    case ZY_STATUS_REQUEST_FAILED:
    case ZY_STATUS_BAD_VALUE:
    case ZY_STATUS_BAD_ARGUMENT:
    case ZY_STATUS_BAD_TYPE: return kInvalidParameter;
    default: return kError;
    }
}

// Copying the bytes reinterprets the bits without breaking aliasing rules: 0x3F800000 becomes 1.0,
// where a plain cast would give 1065353216.0.
float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t floatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

uint64_t imageBytes(uint32_t width, uint32_t height, uint32_t format) {
    // Widening before the multiplication keeps large sizes from overflowing 32 bits.
    uint64_t pixels = uint64_t(width) * height;
    switch (format) {
    case kMono8: return pixels;
    // Twelve bits per pixel, rounded up to whole bytes: 3 pixels are 36 bits, and (36 + 7) / 8
    // gives 5 bytes.
    case kMono12p: return (pixels * 12 + 7) / 8;
    default: return pixels * 2;
    }
}

CameraSpace::CameraSpace(zy::Device &device, Acquisition &acquisition)
    : device_(device), acquisition_(acquisition), xml_(featureXml()), pixel_format_(kMono16) {
    table_ = features(&count_);
}

const char *CameraSpace::xmlName() const { return featureXmlName(); }

const Feature *CameraSpace::find(uint32_t address) const {
    for (size_t i = 0; i < count_; ++i)
        if (table_[i].address == address)
            return table_[i].param != nullptr && hostPath(table_[i].param) ? nullptr : &table_[i];
    return nullptr;
}

// The order of the tests decides which status a client gets when several apply. read and write
// dereference find's result without a test of their own, relying on kSuccess here to mean that the
// address exists.
uint16_t CameraSpace::check(uint32_t address, size_t bytes, bool write) const {
    const Feature *f = find(address);
    if (f == nullptr) return kInvalidAddress;
    if (bytes != f->length) return f->length == 4 ? kBadAlignment : kInvalidParameter;
    if (write && !f->writable) return kWriteProtect;
    // Only strings are refused here. A write-only number may be read, and readFeature answers with
    // the value last written.
    if (!write && !f->readable && f->kind == Kind::String) return kAccessDenied;
    // Locked features are frozen while acquisition runs or while the client has set
    // TLParamsLocked, whichever holds.
    if (write && f->locked && (acquisition_.running() || locked_)) return kWriteProtect;
    return kSuccess;
}

bool CameraSpace::slow(uint32_t address) const {
    const Feature *f = find(address);
    return f != nullptr && f->slow;
}

// Returns 0 when the table has no such feature.
uint32_t CameraSpace::packetSizeAddress() const {
    for (size_t i = 0; i < count_; ++i)
        if (std::strcmp(table_[i].name, "GevSCPSPacketSize") == 0) return table_[i].address;
    return 0;
}

uint16_t CameraSpace::read(uint32_t address, uint8_t *out, size_t bytes) {
    uint16_t st = check(address, bytes, false);
    if (st != kSuccess) return st;
    return readFeature(*find(address), out);
}

uint16_t CameraSpace::write(uint32_t address, const uint8_t *data, size_t bytes) {
    uint16_t st = check(address, bytes, true);
    if (st != kSuccess) return st;
    return writeFeature(*find(address), data);
}

// Takes mutex_, which is not recursive, so neither this method nor payloadSize may be called with
// it held.
uint32_t CameraSpace::pixelFormat() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixel_format_;
}

uint32_t CameraSpace::payloadSize() const {
    int32_t w = 0, h = 0;
    try {
        w = device_.getInt("width");
        h = device_.getInt("height");
    } catch (const zy::Error &) {
        // When the current window cannot be read, the device's geometry stands in for it.
        zy::Geometry g = device_.geometry();
        w = static_cast<int32_t>(g.width), h = static_cast<int32_t>(g.height);
    }
    return static_cast<uint32_t>(imageBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixelFormat()));
}

uint16_t CameraSpace::readFeature(const Feature &f, uint8_t *out) {
    try {
        // No library parameter stands behind these features, so they are told apart by name. One
        // that matches no branch reads as 0.
        if (f.param == nullptr) {
            uint32_t v = 0;
            if (std::strcmp(f.name, "PixelFormat") == 0) v = pixelFormat();
            else if (std::strcmp(f.name, "PayloadSize") == 0) v = payloadSize();
            else if (std::strcmp(f.name, "TLParamsLocked") == 0) v = locked_;
            else if (std::strncmp(f.name, "Sensor", 6) == 0 || std::strstr(f.name, "Max") != nullptr)
                v = sensorBound(f.name);
            put32(out, v);
            return kSuccess;
        }
        if (f.kind == Kind::Command) {
            put32(out, 0);  // a command reads as done
        } else if (!f.readable) {
            std::lock_guard<std::mutex> lock(mutex_);
            put32(out, written_[f.address]);
        } else if (f.kind == Kind::String) {
            std::string text = device_.getString(f.param);
            std::memset(out, 0, f.length);
            // At most length - 1 bytes are copied over the zeroed field, so longer text is cut and
            // the result still ends in a zero byte.
            std::memcpy(out, text.data(), std::min<size_t>(text.size(), f.length - 1));
        } else if (f.kind == Kind::Float) {
            zy::Value v = device_.get(f.param);
            // The library may hold this feature as an integer; it is converted, and a value of
            // another type reads as 0.
            double d = std::holds_alternative<double>(v) ? std::get<double>(v)
                       : std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v))
                                                            : 0.0;
            // The register holds the library's value times scale, and writeFeature divides by it:
            // with a scale of 1000, 0.5 reads as 500.0.
            put32(out, floatBits(static_cast<float>(d * f.scale)));
        } else if (f.length == 8) {
            uint64_t v = static_cast<uint64_t>(device_.getInt64(f.param)) * static_cast<uint64_t>(f.scale);
            // The high 32 bits go into the first four bytes.
            put32(out, static_cast<uint32_t>(v >> 32));
            put32(out + 4, static_cast<uint32_t>(v));
        } else {
            put32(out, static_cast<uint32_t>(device_.getInt(f.param)));
        }
        return kSuccess;
    } catch (const zy::Error &e) {
        return statusOf(e.status());
    }
}

uint16_t CameraSpace::writeFeature(const Feature &f, const uint8_t *data) {
    uint32_t value = get32(data);
    if (f.param == nullptr) return writeServer(f, value);
    try {
        if (f.kind == Kind::Command) {
            // Only a nonzero value triggers a command.
            if (value == 0) return kSuccess;
            // The library refuses user_set_save; the client layer writes the set the library loads.
            if (std::strcmp(f.name, "UserSetSave") == 0) return saveUserSet();
            device_.setInt(f.param, 1);
        } else if (f.kind == Kind::Float) {
            double v = static_cast<double>(asFloat(value)) / f.scale;
            // Stops NaN and infinity before the range test and lround, which has no defined result
            // for them.
            if (!std::isfinite(v)) return kInvalidParameter;
            if (device_.naturalType(f.param) == zy::ParamType::Float) {
                device_.setFloat(f.param, static_cast<float>(v));
            } else {
                // The upper limit is 2^31 - 128, the largest float below 2^31, so the rounded
                // value fits int32_t.
                if (v < -2147483648.0 || v > 2147483520.0) return kInvalidParameter;
                device_.setInt(f.param, static_cast<int32_t>(std::lround(v)));
            }
        } else {
            device_.setInt(f.param, static_cast<int32_t>(value));
        }
        // Remembered only after the device call, so a write that threw zy::Error leaves the
        // earlier value. readFeature and saveUserSet use it.
        if (!f.readable) {
            std::lock_guard<std::mutex> lock(mutex_);
            written_[f.address] = value;
        }
        return kSuccess;
    } catch (const zy::Error &e) {
        return statusOf(e.status());
    }
}

uint32_t CameraSpace::sensorBound(const char *name) const {
    zy::Geometry g;
    // The model is looked up from the serial number. For an unknown one, the exception reaches
    // readFeature, which answers kNotImplemented.
    if (!zy::modelGeometry(static_cast<uint32_t>(device_.getInt("device_serial_number")), &g))
        throw zy::Error(ZY_STATUS_UNSUPPORTED, "sensor size of an unknown model");
    bool wide = std::strstr(name, "Width") != nullptr;
    uint32_t size = wide ? g.width : g.height;
    if (std::strncmp(name, "Sensor", 6) == 0) return size;
    // The largest window at the present offset.
    return size - static_cast<uint32_t>(device_.getInt(wide ? "offsetX" : "offsetY"));
}

uint16_t CameraSpace::saveUserSet() {
    const Feature *selector = nullptr;
    for (size_t i = 0; i < count_ && selector == nullptr; ++i)
        if (std::strcmp(table_[i].name, "UserSetSelector") == 0) selector = &table_[i];
    uint32_t n = 0;
    if (selector != nullptr) {
        // The lock covers only the copy of the selector, so mutex_ is not held during the save.
        std::lock_guard<std::mutex> lock(mutex_);
        n = written_[selector->address];
    }
    if (n > 3) return kInvalidParameter;
    zy::saveUserSet(device_, n);  // a failure reaches writeFeature's handler
    return kSuccess;
}

// Handles writes to features with no library parameter, by name. Names not matched here are
// refused with kWriteProtect.
uint16_t CameraSpace::writeServer(const Feature &f, uint32_t value) {
    if (std::strcmp(f.name, "PixelFormat") == 0) {
        if (value != kMono8 && value != kMono12p && value != kMono16) return kInvalidParameter;
        std::lock_guard<std::mutex> lock(mutex_);
        pixel_format_ = value;
        return kSuccess;
    }
    if (std::strcmp(f.name, "AcquisitionMode") == 0) return value == 0 ? kSuccess : kInvalidParameter;
    if (std::strcmp(f.name, "TLParamsLocked") == 0) {
        if (value > 1) return kInvalidParameter;
        // From here on check refuses writes to locked features until 0 is written, and still does
        // after that while acquisition runs.
        locked_ = value;
        return kSuccess;
    }
    // A client starting acquisition gets the status that start() returns; writing 0 does nothing
    // and succeeds.
    if (std::strcmp(f.name, "AcquisitionStart") == 0) return value ? acquisition_.start() : static_cast<uint16_t>(kSuccess);
    if (std::strcmp(f.name, "AcquisitionStop") == 0) {
        if (value) acquisition_.stop();
        return kSuccess;
    }
    // The library has no software trigger parameter.
    if (std::strcmp(f.name, "TriggerSoftware") == 0) return kNotImplemented;
    return kWriteProtect;
}

}  // namespace gev
