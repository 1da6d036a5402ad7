// The camera a zycam verb works on: chosen by --camera, opened and closed with the object.
#pragma once

#include <cstdint>
#include <string>

#include "zyApi.h"

struct CameraChoice {
    // Index ("0"), serial number ("0x00001A28" or "sn:1A28") or user ID ("CAM0").
    std::string camera = "0";
};

class Camera {
public:
    Camera() = default;
    ~Camera();
    Camera(const Camera &) = delete;
    Camera &operator=(const Camera &) = delete;

    // Enumerates and opens; prints the failure and returns false when it cannot.
    bool open(const CameraChoice &choice);
    HANDLE handle() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

// The parameter's value type from a type query, or -1 when the name is not readable.
int queryType(HANDLE h, const char *name);
// Reads a parameter as text in its own type; false (with status) when refused.
bool readParam(HANDLE h, const char *name, std::string *text, uint32_t *status);
// Writes NAME=VALUE typed as the parameter is; returns the status.
uint32_t writeParam(HANDLE h, const std::string &name, const std::string &value);
