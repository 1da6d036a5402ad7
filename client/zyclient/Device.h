// An open camera: opened by index, serial number or user ID, closed with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "zyApi.h"

namespace zy {

// The library's value types (ZY_TYPE_INT, ZY_TYPE_FLOAT, ZY_TYPE_STRING, ZY_TYPE_INT64).
enum class ParamType : uint32_t {
    Int = ZY_TYPE_INT,
    Float = ZY_TYPE_FLOAT,
    String = ZY_TYPE_STRING,
    Int64 = ZY_TYPE_INT64
};
const char *typeName(ParamType t) noexcept;  // "int", "float", "string", "int64"

// A parameter value in its natural form.
using Value = std::variant<int64_t, double, std::string>;
// The value as zycam prints it: integers in decimal, floats with %g, text as it is.
std::string valueText(const Value &v);

struct CameraInfo {
    uint32_t index;
    std::string serial_number;  // eight hexadecimal digits
    std::string user_id;        // up to four characters (userIdText of the camera's code)
    std::string path;
};

// A user ID's 32-bit code: the text's first four characters, the first in the most significant byte;
// a shorter text is padded with zero bytes.
uint32_t userIdCode(const std::string &text) noexcept;
// The code's characters, most significant byte first, up to the first zero byte ("" for 0): the text
// the library's registry gives for the camera. Other bytes are kept as they are, printable or not.
std::string userIdText(uint32_t code);

// Enumerates (fills the library's registry); an empty list when no camera is found.
std::vector<CameraInfo> cameras();
// The same without throwing: the enumeration's status (ZY_STATUS_NO_DEVICE when none is found).
uint32_t cameras(std::vector<CameraInfo> *out) noexcept;
// A device information text of camera `index` ("device_serial_number", ...); throws on failure.
std::string deviceInfo(uint32_t index, const char *name);

// The image a camera delivers: window and bits per pixel.
struct Geometry {
    uint32_t width = 0, height = 0, bits_per_pixel = 0;
    // Header plus payload, rounded up to whole 4096-byte pages.
    size_t bufferBytes() const;
};

// The sensor's size of the model a serial number names (the mask 0xF00FF); false for an unknown model.
bool modelGeometry(uint32_t serial, Geometry *g) noexcept;

namespace detail {
struct DeviceCore;
}

class Device {
public:
    enum class OpenBy : uint32_t {
        Index = ZY_OPEN_BY_INDEX,
        Serial = ZY_OPEN_BY_SERIAL_NUMBER,
        UserId = ZY_OPEN_BY_USER_ID
    };

    Device() = default;  // not open
    // Enumerates, then opens; throws Error (56 when no camera matches).
    Device(uint32_t id, OpenBy by = OpenBy::Index);
    static Device bySerial(uint32_t serial) { return Device(serial, OpenBy::Serial); }
    // The user ID's four characters ("CAM0"); fewer are padded with zeros.
    static Device byUserId(const std::string &user_id);
    // "0" (index), "0x00001A28" or "sn:1A28" (serial number) or up to four characters (user ID).
    static Device fromText(const std::string &camera);
    // fromText without throwing: 0 with *out open, else the status and in *why what failed.
    static uint32_t open(const std::string &camera, Device *out, std::string *why) noexcept;
    // The identity fromText reads, without opening; false with the reason when the text names no camera.
    static bool parseIdentity(const std::string &camera, uint32_t *id, OpenBy *by, std::string *error);

    Device(Device &&) noexcept = default;
    Device &operator=(Device &&other) noexcept;
    ~Device();

    bool isOpen() const noexcept;
    // Closes every stream of the device, then the device; safe to call twice. Returns the close status.
    uint32_t close() noexcept;
    HANDLE handle() const;  // throws Error(11) when not open

    // The natural type of a readable parameter (a type query); throws Error.
    ParamType naturalType(const std::string &name) const;
    int32_t getInt(const std::string &name) const;
    int64_t getInt64(const std::string &name) const;
    float getFloat(const std::string &name) const;
    std::string getString(const std::string &name) const;
    void setInt(const std::string &name, int32_t v);
    void setFloat(const std::string &name, float v);
    void setString(const std::string &name, const std::string &v);

    // Reads in the natural type; throws Error.
    Value get(const std::string &name) const;
    // Writes as the value's kind: integers as 32-bit integers (101 outside their range), floats, text.
    void set(const std::string &name, const Value &v);
    // Text as the parameter itself formats it (hexadecimal identities among them); status-returning.
    uint32_t readText(const std::string &name, std::string *text) const noexcept;
    // Parses `text` as the parameter's type (for names that cannot be read: the catalogue's type).
    uint32_t writeText(const std::string &name, const std::string &text) noexcept;

    // Window and bits per pixel; a model without window readers answers from its known geometry.
    Geometry geometry() const;
    uint32_t geometry(Geometry *out) const noexcept;  // the status

    std::shared_ptr<detail::DeviceCore> core() const { return core_; }

private:
    std::shared_ptr<detail::DeviceCore> core_;
};

}  // namespace zy
