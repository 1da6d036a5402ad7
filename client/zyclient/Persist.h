// Keeping settings: a user set written to the camera's flash, and a settings file on the host.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zy {

class Device;

// A settings file entry that cannot be applied: what() is "FILE:LINE: entry: why", or "line LINE: ..."
// for a text without a file (the line is 0 and left out when the fault is not one entry's).
class SettingsError : public std::runtime_error {
public:
    SettingsError(int line, const std::string &message, const std::string &path = "");
    int line() const noexcept { return line_; }
    const std::string &message() const noexcept { return message_; }

private:
    int line_;
    std::string message_;
};

// Writes the current values of the user set features into user set `n` (0..3): the file the
// library's user set load reads, put through the library's flash file write (crash-safe).
// Throws Error (the failing call's status) or std::invalid_argument for n above 3.
void saveUserSet(Device &device, uint32_t n);
// The user set file saveUserSet writes, for the camera's current values.
std::string userSetText(const Device &device);

// Every writable, readable value as JSON ({"parameters": {"width": 5120, ...}}), in the order load applies it.
std::string settingsJson(const Device &device);
void saveSettings(const Device &device, const std::string &path);
// Checks every entry (known name, type, range) before writing any; writes in the order the
// dependencies allow; on a failed write puts back what was written. Throws SettingsError.
void applySettingsJson(Device &device, const std::string &json);
void loadSettings(Device &device, const std::string &path);

}  // namespace zy
