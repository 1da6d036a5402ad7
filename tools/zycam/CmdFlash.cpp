// zycam file get|put, zycam userset load, zycam lens ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Camera.h"
#include "Commands.h"
#include "Status.h"

namespace {

uint32_t setText(HANDLE h, const char *name, const std::string &text) {
    return zySetParamString(h, name, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

bool parseInt(const char *text, int32_t *out) {
    char *end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0') return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int cmdFile(const CameraChoice &choice, int argc, char **argv) {
    if (argc < 3 || (std::strcmp(argv[0], "get") != 0 && std::strcmp(argv[0], "put") != 0)) {
        std::fprintf(stderr, "usage: zycam file get ID PATH | zycam file put ID PATH [--key KEY]\n");
        return 2;
    }
    bool put = std::strcmp(argv[0], "put") == 0;
    int32_t id = 0, key = 0;
    bool has_key = argc >= 5 && std::strcmp(argv[3], "--key") == 0;
    if (!parseInt(argv[1], &id) || (has_key && !parseInt(argv[4], &key))) {
        std::fprintf(stderr, "zycam file: ID and KEY are numbers\n");
        return 2;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    HANDLE h = cam.handle();
    uint32_t status = ZY_STATUS_OK;
    if (has_key && (status = zySetParamInt(h, "nvmem_file_unlock_key", key)) != ZY_STATUS_OK)
        return reportFailure("nvmem_file_unlock_key", status);
    if ((status = zySetParamInt(h, "nvmem_file_selector", id)) != ZY_STATUS_OK)
        return reportFailure("nvmem_file_selector", status);
    const char *name = put ? "nvmem_file_write_name" : "nvmem_file_read_name";
    if ((status = setText(h, name, argv[2])) != ZY_STATUS_OK) return reportFailure(name, status);
    std::printf("%s flash file %d %s %s\n", put ? "wrote" : "read", id, put ? "from" : "into", argv[2]);
    return 0;
}

int cmdUserSet(const CameraChoice &choice, int argc, char **argv) {
    int32_t n = 0;
    if (argc < 2 || std::strcmp(argv[0], "load") != 0 || !parseInt(argv[1], &n)) {
        std::fprintf(stderr, "usage: zycam userset load N\n");
        return 2;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    uint32_t status = zySetParamInt(cam.handle(), "user_set_selector", n);
    if (status != ZY_STATUS_OK) return reportFailure("user_set_selector", status);
    if ((status = zySetParamInt(cam.handle(), "user_set_load", 0)) != ZY_STATUS_OK)
        return reportFailure("user_set_load", status);
    std::printf("user set %d loaded\n", n);
    return 0;
}

int cmdLens(const CameraChoice &choice, int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: zycam lens enable|fstop F|open|close|focus STEPS|infinity|macro|status\n");
        return 2;
    }
    Camera cam;
    if (!cam.open(choice)) return 1;
    HANDLE h = cam.handle();
    // Lens control lives as long as the open device: every verb enables it first.
    uint32_t status = zySetParamInt(h, "lc_enable", 1);
    if (status != ZY_STATUS_OK) return reportFailure("lc_enable", status);
    std::string verb = argv[0];
    if (verb == "fstop" && argc > 1) {
        status = zySetParamFloat(h, "lc_fstop_val", std::strtof(argv[1], nullptr));
    } else if (verb == "focus" && argc > 1) {
        int32_t steps = 0;
        if (!parseInt(argv[1], &steps)) {
            std::fprintf(stderr, "zycam lens focus: STEPS is a number\n");
            return 2;
        }
        status = zySetParamInt(h, "lc__move_focus", steps);
    } else if (verb == "open" || verb == "close") {
        status = zySetParamInt(h, verb == "open" ? "lc_fstop_open" : "lc_fstop_close", 0);
    } else if (verb == "infinity" || verb == "macro") {
        status = zySetParamInt(h, verb == "infinity" ? "lc_focus_infinity" : "lc_focus_macro", 0);
    } else if (verb != "enable" && verb != "status") {
        std::fprintf(stderr, "zycam lens: unknown verb '%s'\n", verb.c_str());
        return 2;
    }
    if (status != ZY_STATUS_OK) return reportFailure(verb.c_str(), status);
    const char *const shown[] = {"lc_is_prime", "lc_is_zoom", "lc_focal_length_min ", "lc_focal_length_max",
                                 "lc_fstop_min_val", "lc_fstop_max_val", "lc_fstop_val", "lc_fstop_count",
                                 "lc_focus_status", "lc_focus_bound"};
    for (const char *name : shown) {
        std::string text;
        if (readParam(h, name, &text, &status)) std::printf("%-22s %s\n", name, text.c_str());
    }
    return 0;
}
