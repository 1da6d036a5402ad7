/*
 * Turns the camera list text into CameraConfig values and builds flash file names. The text is
 * split at ';' into cameras, at ',' into items and at the first '=' into key and value. The small
 * parsers return false on a bad value, which parseCamera turns into an error text. parseCameraList
 * then drops that camera only and goes on with the next.
 */
#include "Config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "zyemu.h"

namespace zyemu {
namespace {

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Keeps empty pieces and gives at least one piece: "a,,b" gives three and "" gives one empty
// string. The callers skip blank pieces themselves.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return out;
        start = pos + 1;
    }
}

bool parseU32(const std::string &text, uint32_t *out) {
    // strtoull accepts a sign and would wrap "-1" to a huge value, so signs are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16, "10" is 10 and "010" is octal 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parseSensor(const std::string &v, uint32_t *out) {
    if (v == "cmv20000")
        *out = ZYEMU_SENSOR_CMV20000;
    else if (v == "4096")
        *out = ZYEMU_SENSOR_4096;
    else if (v == "none")
        *out = ZYEMU_SENSOR_NONE;
    else
        return false;
    return true;
}

bool parseLens(const std::string &v, uint32_t *out) {
    if (v == "none")
        *out = ZYEMU_LENS_NONE;
    else if (v == "prime")
        *out = ZYEMU_LENS_PRIME;
    else if (v == "zoom")
        *out = ZYEMU_LENS_ZOOM;
    else
        return false;
    return true;
}

bool parseTiming(const std::string &v, bool *unlimited) {
    if (v != "sensor" && v != "unlimited") return false;
    *unlimited = v == "unlimited";
    return true;
}

// Four characters, the first in the most significant byte.
bool parseUser(const std::string &v, uint32_t *out) {
    if (v.size() > 4) return false;
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i) {
        uint8_t c = i < v.size() ? static_cast<uint8_t>(v[i]) : 0;
        // "CAM0" gives 0x43414D30. Shorter names are filled with zero bytes at the low end, so
        // "AB" gives 0x41420000.
        id |= static_cast<uint32_t>(c) << (24 - 8 * i);
    }
    *out = id;
    return true;
}

// Keys not named keep the defaults of *cfg, and a repeated key takes its last value. On false *cfg
// may be partly changed, so the caller must drop it.
bool parseCamera(const std::string &text, CameraConfig *cfg, std::string *error) {
    for (const std::string &raw : split(text, ',')) {
        std::string item = trim(raw);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            *error = "missing '=' in \"" + item + "\"";
            return false;
        }
        std::string key = trim(item.substr(0, eq));
        std::string value = trim(item.substr(eq + 1));
        bool ok;
        if (key == "sensor")
            ok = parseSensor(value, &cfg->sensor);
        else if (key == "serial")
            ok = parseU32(value, &cfg->serial_number);
        else if (key == "user")
            ok = parseUser(value, &cfg->user_id);
        else if (key == "lens")
            ok = parseLens(value, &cfg->lens);
        else if (key == "timing")
            ok = parseTiming(value, &cfg->unlimited);
        else {
            *error = "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            *error = "bad value \"" + value + "\" for " + key;
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<CameraConfig> parseCameraList(const std::string &text, std::vector<std::string> *errors) {
    std::vector<CameraConfig> cameras;
    for (const std::string &raw : split(text, ';')) {
        std::string part = trim(raw);
        // Blank parts, such as the one after a trailing ';', are neither cameras nor errors.
        if (part.empty()) continue;
        CameraConfig cfg;
        std::string error;
        if (parseCamera(part, &cfg, &error))
            cameras.push_back(cfg);
        else if (errors)
            errors->push_back("camera \"" + part + "\" ignored: " + error);
    }
    return cameras;
}

std::string flashFileFor(const std::string &dir, uint32_t serial_number) {
    char name[16];
    // Eight digits and the terminator fit in name: serial 0x1A28 gives "00001A28". With an empty
    // dir the result is a relative file name.
    std::snprintf(name, sizeof name, "%08X", serial_number);
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name + ".flash";
}

}  // namespace zyemu
