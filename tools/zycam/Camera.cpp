#include "Camera.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Status.h"

namespace {

bool parseNumber(const std::string &text, uint32_t *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

uint32_t fourCC(const std::string &s) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | (i < s.size() ? static_cast<uint8_t>(s[i]) : 0u);
    return v;
}

}  // namespace

Camera::~Camera() {
    if (handle_ != nullptr) zyCloseDevice(handle_);
}

bool Camera::open(const CameraChoice &choice) {
    uint32_t count = 0;
    uint32_t status = zyGetNumberDevices(&count);
    if (status != ZY_STATUS_OK) {
        reportFailure("no camera", status);
        return false;
    }
    const std::string &camera = choice.camera;
    uint32_t id = 0, by = ZY_OPEN_BY_INDEX;
    if (camera.rfind("sn:", 0) == 0) {
        if (!parseNumber("0x" + camera.substr(3), &id)) {
            std::fprintf(stderr, "zycam: '%s' is not a serial number\n", camera.c_str());
            return false;
        }
        by = ZY_OPEN_BY_SERIAL_NUMBER;
    } else if (camera.rfind("0x", 0) == 0 || camera.rfind("0X", 0) == 0) {
        if (!parseNumber(camera, &id)) {
            std::fprintf(stderr, "zycam: '%s' is not a serial number\n", camera.c_str());
            return false;
        }
        by = ZY_OPEN_BY_SERIAL_NUMBER;
    } else if (parseNumber(camera, &id)) {
        if (id >= count) {
            std::fprintf(stderr, "zycam: no camera %u (%u found)\n", id, count);
            return false;
        }
    } else if (camera.size() <= 4) {
        id = fourCC(camera);
        by = ZY_OPEN_BY_USER_ID;
    } else {
        std::fprintf(stderr, "zycam: '%s' names no camera (index, 0x<serial>, sn:<serial> or user ID)\n",
                     camera.c_str());
        return false;
    }
    HANDLE h = nullptr;
    status = zyOpenDevice(id, by, &h);
    if (status != ZY_STATUS_OK) {
        reportFailure("open", status);
        return false;
    }
    handle_ = h;
    // The sensor start-up prints its progress dots without a line end.
    std::printf("\n");
    return true;
}

int queryType(HANDLE h, const char *name) {
    uint32_t size = 0, type = 0;
    if (zyGetParam(h, name, nullptr, &size, &type) != ZY_STATUS_OK) return -1;
    return static_cast<int>(type);
}

bool readParam(HANDLE h, const char *name, std::string *text, uint32_t *status) {
    int type = queryType(h, name);
    char buf[300] = {};
    if (type == ZY_TYPE_STRING) {
        *status = zyGetParamString(h, name, buf, 260);
        *text = buf;
    } else if (type == ZY_TYPE_FLOAT) {
        float f = 0;
        *status = zyGetParamFloat(h, name, &f);
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
        *text = buf;
    } else {
        // Integer parameters answer as text in their own format (hexadecimal identities among them).
        uint32_t size = 260, t = ZY_TYPE_STRING;
        *status = zyGetParam(h, name, buf, &size, &t);
        if (*status == ZY_STATUS_BAD_TYPE) {
            int32_t v = 0;
            *status = zyGetParamInt(h, name, &v);
            std::snprintf(buf, sizeof buf, "%d", v);
        }
        *text = buf;
    }
    return *status == ZY_STATUS_OK;
}

uint32_t writeParam(HANDLE h, const std::string &name, const std::string &value) {
    int type = queryType(h, name.c_str());
    if (type < 0) {
        // Set-only names: an integer if the text is one, else a float, else text.
        char *end = nullptr;
        std::strtol(value.c_str(), &end, 0);
        if (!value.empty() && *end == '\0') type = ZY_TYPE_INT;
        else {
            std::strtof(value.c_str(), &end);
            type = (!value.empty() && *end == '\0') ? ZY_TYPE_FLOAT : ZY_TYPE_STRING;
        }
    }
    if (type == ZY_TYPE_FLOAT) {
        char *end = nullptr;
        float f = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0') return ZY_STATUS_BAD_VALUE;
        return zySetParamFloat(h, name.c_str(), f);
    }
    if (type == ZY_TYPE_INT || type == ZY_TYPE_INT64) {
        char *end = nullptr;
        long long v = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end != '\0') return ZY_STATUS_BAD_VALUE;
        return zySetParamInt(h, name.c_str(), static_cast<int32_t>(v));
    }
    return zySetParamString(h, name.c_str(), value.c_str(), static_cast<uint32_t>(value.size() + 1));
}
