#include "zyclient/Device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "DeviceCore.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"

namespace zy {
namespace {

bool parseUnsigned(const std::string &text, int base, uint32_t *out) {
    // strtoull skips a leading space and accepts a sign, negating modulo 2^64, so
    // "-18446744073709551615" would come out as 1.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // Three separate failures: trailing characters as in "12x", overflow of 64 bits (errno), and a
    // value that fits 64 bits but not 32. *out stays untouched in each case.
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// Initial windows of the sensor models, chosen by the serial number masked with 0xF00FF.
bool modelGeometry(uint32_t serial, Geometry *g) noexcept {
    switch (serial & 0xF00FFu) {
    case 38:
    case 39: *g = {4096, 3072, 16}; return true;
    case 40:
    case 41: *g = {5120, 3840, 16}; return true;
    default: return false;
    }
}

const char *typeName(ParamType t) noexcept {
    switch (t) {
    case ParamType::Int: return "int";
    case ParamType::Float: return "float";
    case ParamType::String: return "string";
    case ParamType::Int64: return "int64";
    }
    return "?";
}

std::string valueText(const Value &v) {
    if (const int64_t *i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const double *f = std::get_if<double>(&v)) {
        char buf[32];
        // %g keeps six significant digits, so 0.1234567 becomes "0.123457"; the text is not an
        // exact copy of the value.
        std::snprintf(buf, sizeof buf, "%g", *f);
        return buf;
    }
    return std::get<std::string>(v);
}

// Packs the first four characters, the first in the highest byte, and pads with zeros: "CAM0"
// gives 0x43414D30 and "AB" gives 0x41420000. Further characters are ignored, so callers check the
// length beforehand.
uint32_t userIdCode(const std::string &text) noexcept {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
    return v;
}

// Reverses userIdCode(): reads from the highest byte down and stops at the first zero byte, so the
// padding of a short ID does not come back as characters.
std::string userIdText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFFu);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

std::vector<CameraInfo> cameras() {
    std::vector<CameraInfo> out;
    const uint32_t status = cameras(&out);
    if (status != ZY_STATUS_NO_DEVICE) check(status, "enumerate");
    return out;
}

uint32_t cameras(std::vector<CameraInfo> *out) noexcept {
    out->clear();
    uint32_t count = 0;
    uint32_t status = zyGetNumberDevices(&count);
    if (status != ZY_STATUS_OK) return status;
    for (uint32_t i = 0; i < count; ++i) {
        CameraInfo c{i, {}, {}, {}};
        char buf[261];
        auto info = [&](const char *name) -> std::string {
            buf[0] = '\0';
            return zyGetDeviceInfoString(i, name, buf, sizeof buf - 1) == ZY_STATUS_OK ? std::string(buf) : "";
        };
        c.serial_number = info("device_serial_number");
        c.user_id = info("device_user_id");
        c.path = info("device_instance_path");
        out->push_back(std::move(c));
    }
    return ZY_STATUS_OK;
}

std::string deviceInfo(uint32_t index, const char *name) {
    char buf[261] = {};
    check(zyGetDeviceInfoString(index, name, buf, sizeof buf - 1), name);
    return buf;
}

size_t Geometry::bufferBytes() const {
    // Pixels take whole bytes (12 bits count as 2), plus 128 bytes, rounded up to a multiple of
    // 4096. For 640 x 480 at 16 bits, 614400 + 128 = 614528 becomes 151 * 4096 = 618496. The cast
    // makes the product 64 bits wide before it can overflow.
    uint64_t bytes = static_cast<uint64_t>(width) * height * ((bits_per_pixel + 7) / 8) + 128;
    return static_cast<size_t>((bytes + 4095) / 4096 * 4096);
}

namespace detail {

DeviceCore::~DeviceCore() { close(); }

// Works in two locked steps with the streams closed in between. Holding the mutex across
// closeStream() would deadlock a stream that calls live() while ending, and the handle stays set
// until then so that such a call still succeeds.
uint32_t DeviceCore::close() noexcept {
    std::vector<std::weak_ptr<StreamOwner>> owned;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (handle == nullptr) return ZY_STATUS_OK;
        owned.swap(streams);
    }
    for (auto &w : owned)
        if (auto s = w.lock()) s->closeStream();
    std::lock_guard<std::mutex> lock(mutex);
    HANDLE h = handle;
    // Clearing the handle under the lock means that of two concurrent calls just one passes it to
    // zyCloseDevice; the other gets null and returns OK.
    handle = nullptr;
    return h ? zyCloseDevice(h) : ZY_STATUS_OK;
}

void DeviceCore::adopt(const std::shared_ptr<StreamOwner> &s) {
    std::lock_guard<std::mutex> lock(mutex);
    // The list holds weak pointers, so streams destroyed earlier leave expired entries; dropping
    // them here keeps the list from growing with every stream opened.
    streams.erase(std::remove_if(streams.begin(), streams.end(), [](auto &w) { return w.expired(); }), streams.end());
    streams.push_back(s);
}

HANDLE DeviceCore::live() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (handle == nullptr) throw Error(ZY_STATUS_BAD_ARGUMENT, "the device is closed");
    return handle;
}

}  // namespace detail

namespace {

uint32_t openHandle(uint32_t id, Device::OpenBy by, HANDLE *h, std::string *why) {
    uint32_t count = 0;
    uint32_t status = zyGetNumberDevices(&count);
    if (status != ZY_STATUS_OK) {
        *why = "enumerate";
        return status;
    }
    if (by == Device::OpenBy::Index && id >= count) {
        *why = "no camera " + std::to_string(id) + " (" + std::to_string(count) + " found)";
        return ZY_STATUS_NO_DEVICE;
    }
    if ((status = zyOpenDevice(id, static_cast<uint32_t>(by), h)) != ZY_STATUS_OK) *why = "open";
    return status;
}

}  // namespace

Device::Device(uint32_t id, OpenBy by) {
    HANDLE h = nullptr;
    std::string why;
    if (uint32_t status = openHandle(id, by, &h, &why)) throw Error(status, why);
    core_ = std::make_shared<detail::DeviceCore>();
    core_->handle = h;
}

uint32_t Device::open(const std::string &camera, Device *out, std::string *why) noexcept {
    uint32_t id = 0;
    OpenBy by = OpenBy::Index;
    if (!parseIdentity(camera, &id, &by, why)) return ZY_STATUS_BAD_ARGUMENT;
    HANDLE h = nullptr;
    if (uint32_t status = openHandle(id, by, &h, why)) return status;
    out->close();
    out->core_ = std::make_shared<detail::DeviceCore>();
    out->core_->handle = h;
    return ZY_STATUS_OK;
}

Device Device::byUserId(const std::string &user_id) {
    // userIdCode() would silently cut a longer text to four characters and so ask for a different
    // ID.
    if (user_id.empty() || user_id.size() > 4) throw Error(ZY_STATUS_BAD_ARGUMENT, "a user ID has 1 to 4 characters");
    return Device(userIdCode(user_id), OpenBy::UserId);
}

// Decides by the first characters, in this order: "sn:1A28" and "0x1A28" are the same hexadecimal
// serial, "12" is an index, "CAM0" is a user ID. A user ID that starts with a digit or sign, such
// as "1CAM", is refused as a bad index; byUserId() accepts it. The outputs are written on success
// alone, error on failure alone, and each pointer may be null.
bool Device::parseIdentity(const std::string &camera, uint32_t *id, OpenBy *by, std::string *error) {
    uint32_t v = 0;
    OpenBy kind = OpenBy::Index;
    std::string why;
    if (camera.rfind("sn:", 0) == 0 || camera.rfind("0x", 0) == 0 || camera.rfind("0X", 0) == 0) {
        kind = OpenBy::Serial;
        if (!parseUnsigned(camera.substr(camera[0] == 's' ? 3 : 2), 16, &v)) why = "is not a serial number";
    } else if (!camera.empty() && (camera[0] == '-' || camera[0] == '+' || (camera[0] >= '0' && camera[0] <= '9'))) {
        if (!parseUnsigned(camera, 10, &v)) why = "is not a camera index (0, 1, ...)";
    } else if (!camera.empty() && camera.size() <= 4) {
        kind = OpenBy::UserId;
        v = userIdCode(camera);
    } else {
        why = "names no camera (an index, 0x<serial>, sn:<serial> or a user ID of 1 to 4 characters)";
    }
    if (!why.empty()) {
        if (error != nullptr) *error = "'" + camera + "' " + why;
        return false;
    }
    if (id != nullptr) *id = v;
    if (by != nullptr) *by = kind;
    return true;
}

Device Device::fromText(const std::string &camera) {
    uint32_t id = 0;
    OpenBy by = OpenBy::Index;
    std::string error;
    if (!parseIdentity(camera, &id, &by, &error)) throw Error(ZY_STATUS_BAD_ARGUMENT, error);
    return Device(id, by);
}

Device &Device::operator=(Device &&other) noexcept {
    if (this != &other) {
        // The device held so far is closed before its core is replaced; the self-assignment test
        // keeps a device from closing itself here.
        close();
        core_ = std::move(other.core_);
    }
    return *this;
}

// Closes explicitly instead of leaving it to ~DeviceCore, because another owner of the shared core
// would otherwise keep the camera open.
Device::~Device() { close(); }

bool Device::isOpen() const noexcept {
    // A moved-from Device has no core and counts as closed.
    if (!core_) return false;
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->handle != nullptr;
}

uint32_t Device::close() noexcept { return core_ ? core_->close() : ZY_STATUS_OK; }

HANDLE Device::handle() const {
    if (!core_) throw Error(ZY_STATUS_BAD_ARGUMENT, "the device is not open");
    return core_->live();
}

ParamType Device::naturalType(const std::string &name) const {
    uint32_t size = 0, type = 0;
    // With a null buffer the call serves as a query for size and type; no value is read.
    check(zyGetParam(handle(), name.c_str(), nullptr, &size, &type), name.c_str());
    if (type > ZY_TYPE_INT64) throw Error(ZY_STATUS_BAD_TYPE, name);
    return static_cast<ParamType>(type);
}

int32_t Device::getInt(const std::string &name) const {
    int32_t v = 0;
    check(zyGetParamInt(handle(), name.c_str(), &v), name.c_str());
    return v;
}

int64_t Device::getInt64(const std::string &name) const {
    int64_t v = 0;
    check(zyGetParamInt64(handle(), name.c_str(), &v), name.c_str());
    return v;
}

float Device::getFloat(const std::string &name) const {
    float v = 0;
    check(zyGetParamFloat(handle(), name.c_str(), &v), name.c_str());
    return v;
}

std::string Device::getString(const std::string &name) const {
    char buf[261] = {};
    uint32_t size = sizeof buf - 1, type = ZY_TYPE_STRING;
    check(zyGetParam(handle(), name.c_str(), buf, &size, &type), name.c_str());
    // The size is clamped to the buffer, and going through c_str() ends the result at the first
    // zero byte, which drops the terminator and whatever follows it.
    return std::string(buf, size < sizeof buf ? size : sizeof buf - 1).c_str();
}

void Device::setInt(const std::string &name, int32_t v) {
    check(zySetParamInt(handle(), name.c_str(), v), name.c_str());
}

void Device::setFloat(const std::string &name, float v) {
    check(zySetParamFloat(handle(), name.c_str(), v), name.c_str());
}

void Device::setString(const std::string &name, const std::string &v) {
    check(zySetParamString(handle(), name.c_str(), v.c_str(), static_cast<uint32_t>(v.size() + 1)), name.c_str());
}

Value Device::get(const std::string &name) const {
    // The catalogue's type first: some texts refuse the size query that naturalType() makes.
    const ParamInfo *known = findParam(name);
    const ParamType type = known && known->readable && known->has_type ? known->type : naturalType(name);
    switch (type) {
    // Value has a single integer alternative, so 32-bit integers are widened to int64_t.
    case ParamType::Int: return static_cast<int64_t>(getInt(name));
    case ParamType::Int64: return getInt64(name);
    case ParamType::Float: return static_cast<double>(getFloat(name));
    case ParamType::String: break;
    }
    return getString(name);
}

void Device::set(const std::string &name, const Value &v) {
    if (const int64_t *i = std::get_if<int64_t>(&v)) {
        // The set functions take 32 bits: signed or unsigned, as the parameter reads it.
        if (*i < std::numeric_limits<int32_t>::min() || *i > static_cast<int64_t>(0xFFFFFFFFu))
            throw Error(ZY_STATUS_BAD_VALUE, name + ": " + std::to_string(*i) + " does not fit 32 bits");
        // Accepts -2147483648 to 4294967295 and passes the low 32 bits on: 4294967295 and -1 reach
        // the library as the same value.
        setInt(name, static_cast<int32_t>(static_cast<uint32_t>(*i)));
    } else if (const double *f = std::get_if<double>(&v)) {
        setFloat(name, static_cast<float>(*f));
    } else {
        setString(name, std::get<std::string>(v));
    }
}

uint32_t Device::readText(const std::string &name, std::string *text) const noexcept {
    try {
        HANDLE h = handle();
        uint32_t size = 0, type = 0, status = ZY_STATUS_OK;
        // The catalogue's type first, as get() does: some texts refuse the size query.
        const ParamInfo *known = findParam(name);
        if (known != nullptr && known->readable && known->has_type)
            type = static_cast<uint32_t>(known->type);
        else if ((status = zyGetParam(h, name.c_str(), nullptr, &size, &type)) != ZY_STATUS_OK)
            return status;
        if (type == ZY_TYPE_FLOAT) {
            float f = 0;
            if ((status = zyGetParamFloat(h, name.c_str(), &f)) == ZY_STATUS_OK) *text = valueText(double(f));
            return status;
        }
        // Integers answer as text in their own format (hexadecimal identities among them).
        const uint32_t natural = type;
        char buf[261] = {};
        size = sizeof buf - 1;
        type = ZY_TYPE_STRING;
        status = zyGetParam(h, name.c_str(), buf, &size, &type);
        if (status == ZY_STATUS_BAD_TYPE && natural == ZY_TYPE_INT64) {
            int64_t v = 0;
            if ((status = zyGetParamInt64(h, name.c_str(), &v)) == ZY_STATUS_OK) *text = std::to_string(v);
            return status;
        }
        if (status == ZY_STATUS_BAD_TYPE) {
            int32_t v = 0;
            if ((status = zyGetParamInt(h, name.c_str(), &v)) == ZY_STATUS_OK) *text = std::to_string(v);
            return status;
        }
        if (status == ZY_STATUS_OK) *text = std::string(buf, size < sizeof buf ? size : sizeof buf - 1).c_str();
        return status;
    } catch (const Error &e) {
        return e.status();
    } catch (...) {
        return ZY_STATUS_NO_MEMORY;
    }
}

// Finds the type from the device, then the catalogue, then the look of the text, and converts the
// text to match. Text that does not fit the type gives BAD_VALUE before anything is set.
uint32_t Device::writeText(const std::string &name, const std::string &text) noexcept {
    try {
        HANDLE h = handle();
        uint32_t size = 0, t = 0;
        // -1 stands for "type not known yet" and lets the two fallbacks below run in turn.
        int type = zyGetParam(h, name.c_str(), nullptr, &size, &t) == ZY_STATUS_OK ? static_cast<int>(t) : -1;
        char *end = nullptr;
        if (type < 0) {
            const ParamInfo *known = findParam(name);
            if (known != nullptr && known->has_type) type = static_cast<int>(known->type);
        }
        if (type < 0) {
            // Names neither readable nor in the catalogue: an integer if the text is one, else a float, else text.
            std::strtoll(text.c_str(), &end, 0);
            // So "12" is taken as an integer, "1.5" as a float, and "auto" or an empty text as a
            // string.
            if (!text.empty() && *end == '\0') {
                type = ZY_TYPE_INT;
            } else {
                std::strtof(text.c_str(), &end);
                type = (!text.empty() && *end == '\0') ? ZY_TYPE_FLOAT : ZY_TYPE_STRING;
            }
        }
        if (type == ZY_TYPE_FLOAT) {
            float f = std::strtof(text.c_str(), &end);
            if (text.empty() || *end != '\0') return ZY_STATUS_BAD_VALUE;
            return zySetParamFloat(h, name.c_str(), f);
        }
        if (type == ZY_TYPE_INT || type == ZY_TYPE_INT64) {
            errno = 0;
            // Base 0 follows C notation: "0x10" is 16, and a leading zero means octal, so "010" is
            // 8.
            long long v = std::strtoll(text.c_str(), &end, 0);
            if (text.empty() || *end != '\0' || errno != 0 || v < std::numeric_limits<int32_t>::min() ||
                v > static_cast<long long>(0xFFFFFFFFu))
                return ZY_STATUS_BAD_VALUE;
            // 64-bit parameters are also written through the 32-bit setter, hence the same range
            // as in set().
            return zySetParamInt(h, name.c_str(), static_cast<int32_t>(static_cast<uint32_t>(v)));
        }
        return zySetParamString(h, name.c_str(), text.c_str(), static_cast<uint32_t>(text.size() + 1));
    } catch (const Error &e) {
        return e.status();
    } catch (...) {
        return ZY_STATUS_NO_MEMORY;
    }
}

Geometry Device::geometry() const {
    Geometry g;
    if (uint32_t status = geometry(&g)) throw Error(status, "window");
    return g;
}

uint32_t Device::geometry(Geometry *out) const noexcept {
    HANDLE h = nullptr;
    if (core_) {
        std::lock_guard<std::mutex> lock(core_->mutex);
        h = core_->handle;
    }
    if (h == nullptr) return ZY_STATUS_BAD_ARGUMENT;
    int32_t w = 0, ht = 0;
    uint32_t status = zyGetParamInt(h, "width", &w);
    if (status == ZY_STATUS_OK) status = zyGetParamInt(h, "height", &ht);
    if (status == ZY_STATUS_OK) {
        *out = {static_cast<uint32_t>(w), static_cast<uint32_t>(ht), 16};
        return ZY_STATUS_OK;
    }
    if (status != ZY_STATUS_NOT_IMPLEMENTED) return status;
    std::string serial;
    uint32_t sn = 0;
    if (readText("device_serial_number", &serial) == ZY_STATUS_OK && parseUnsigned(serial, 16, &sn) &&
        modelGeometry(sn, out))
        return ZY_STATUS_OK;
    return status;
}

}  // namespace zy
