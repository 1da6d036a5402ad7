#include "Camera.h"

#include <cstdio>

#include "Status.h"
#include "zyclient/Error.h"

bool openCamera(const CameraChoice &choice, zy::Device *device) {
    try {
        *device = zy::Device::fromText(choice.camera);
    } catch (const zy::Error &e) {
        reportError(e);
        return false;
    }
    // The sensor start-up prints its progress dots without a line end.
    if (choice.verbose) std::fputs("\n", stdout);
    return true;
}
