// The camera a zycam command works on, chosen by --camera.
#pragma once

#include <string>

#include "zyclient/Device.h"

struct CameraChoice {
    // Index ("0"), serial number ("0x00001A28" or "sn:1A28") or user ID ("CAM0").
    std::string camera = "0";
    bool named = false;  // --camera was given (serve serves every camera without it)
    bool verbose = false;
};

// Enumerates and opens; prints the failure and returns false when it cannot.
bool openCamera(const CameraChoice &choice, zy::Device *device);
