// zycam info / get / set / params.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Camera.h"
#include "Commands.h"
#include "Status.h"

namespace {

const char *const kReadable[] = {
    "width", "height", "offsetX", "offsetY", "output_mode", "exposure", "gain", "freq", "frame_overhead_time",
    "acquisition_frame_count", "acquisition_frame_lost", "acquisition_frame_underrun", "black_level_offset",
    "device_type", "device_model_name", "device_family_name", "device_version", "device_firmware_version",
    "device_serial_number", "device_id", "device_user_id", "device_temperature_selector", "device_temperature",
    "device_timestamp", "io_line_selector", "io_line_mode", "io_line_inverter", "io_line_source", "io_line_status",
    "io_line_status_all", "user_output_selector", "user_output_value", "user_output_value_all",
    "user_output_value_all_mask", "user_nvmem_addr", "user_nvmem_dat", "trigger_selector", "trigger_source",
    "trigger_mode", "trigger_activator", "trigger_overlap", "lc_enable", "lc_fstop_min_val", "lc_fstop_max_val",
    "lc_fstop_val", "lc_fstop_min_count", "lc_fstop_max_count", "lc_fstop_count", "lc_focus_status",
    "lc_focus_bound", "lc_focal_length_min ", "lc_focal_length_max", "lc_is_prime", "lc_is_zoom", "lc_is_state",
};

void show(HANDLE h, const char *label, const char *name) {
    std::string text;
    uint32_t status = 0;
    if (readParam(h, name, &text, &status))
        std::printf("  %-18s %s\n", label, text.c_str());
    else
        std::printf("  %-18s (status %u, %s)\n", label, status, statusText(status).name);
}

// The user ID parameter is the four characters as a hexadecimal number: show both.
void showUserId(HANDLE h) {
    std::string text;
    uint32_t status = 0;
    if (!readParam(h, "device_user_id", &text, &status)) {
        show(h, "user ID", "device_user_id");
        return;
    }
    uint32_t v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    char chars[5] = {};
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(v >> (24 - 8 * i));
        chars[i] = (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    std::printf("  %-18s %s (%s)\n", "user ID", chars, text.c_str());
}

}  // namespace

int cmdInfo(const CameraChoice &choice, int argc, char **argv) {
    CameraChoice which = choice;
    if (argc > 0) which.camera = argv[0];
    Camera cam;
    if (!cam.open(which)) return 1;
    HANDLE h = cam.handle();
    std::printf("camera %s\n", which.camera.c_str());
    show(h, "serial number", "device_serial_number");
    showUserId(h);
    show(h, "model", "device_model_name");
    show(h, "family", "device_family_name");
    show(h, "version", "device_version");
    show(h, "firmware", "device_firmware_version");
    show(h, "temperature (C)", "device_temperature");
    show(h, "width", "width");
    show(h, "height", "height");
    show(h, "offset X", "offsetX");
    show(h, "offset Y", "offsetY");
    show(h, "clock (MHz)", "freq");
    show(h, "exposure (us)", "exposure");
    show(h, "gain", "gain");
    return 0;
}

int cmdGet(const CameraChoice &choice, int argc, char **argv) {
    if (argc == 0) {
        std::fprintf(stderr, "usage: zycam get NAME...\n");
        return 2;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    int rc = 0;
    for (int i = 0; i < argc; ++i) {
        std::string text;
        uint32_t status = 0;
        if (readParam(cam.handle(), argv[i], &text, &status))
            std::printf("%s=%s\n", argv[i], text.c_str());
        else
            rc = reportFailure(argv[i], status);
    }
    return rc;
}

int applySettings(HANDLE h, int argc, char **argv) {
    for (int i = 0; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (eq == nullptr || eq == argv[i]) {
            std::fprintf(stderr, "zycam: '%s' is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        std::string name(argv[i], static_cast<size_t>(eq - argv[i])), value(eq + 1);
        uint32_t status = writeParam(h, name, value);
        if (status != ZY_STATUS_OK) return reportFailure(name.c_str(), status);
    }
    return 0;
}

int cmdSet(const CameraChoice &choice, int argc, char **argv) {
    if (argc == 0) {
        std::fprintf(stderr, "usage: zycam set NAME=VALUE...\n");
        return 2;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    int rc = applySettings(cam.handle(), argc, argv);
    if (rc != 0) return rc;
    for (int i = 0; i < argc; ++i) {
        std::string name(argv[i], static_cast<size_t>(std::strchr(argv[i], '=') - argv[i]));
        std::string text;
        uint32_t status = 0;
        if (readParam(cam.handle(), name.c_str(), &text, &status)) std::printf("%s=%s\n", name.c_str(), text.c_str());
    }
    return 0;
}

int cmdParams(const CameraChoice &choice, int, char **) {
    Camera cam;
    if (!cam.open(choice)) return 1;
    for (const char *name : kReadable) {
        std::string text;
        uint32_t status = 0;
        if (readParam(cam.handle(), name, &text, &status))
            std::printf("%-28s %s\n", name, text.c_str());
        else
            std::printf("%-28s (status %u, %s)\n", name, status, statusText(status).name);
    }
    return 0;
}
