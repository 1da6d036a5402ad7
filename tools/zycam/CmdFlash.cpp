// zycam file get|put, zycam userset load, zycam lens ...
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Emulator.h"
#include "Output.h"
#include "Portable.h"
#include "Status.h"

namespace {

// Takes the signed and the unsigned 32-bit range alike, in decimal, hexadecimal or octal, and
// leaves the output alone on failure.
bool parseInt(const char *text, int32_t *out) {
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // reject a good number.
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > UINT32_MAX) return false;
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Values above INT32_MAX keep their 32 bits and turn negative: 0xFFFFFFFF is stored as -1.
    return true;
}

// The library writes the host file itself: into a temporary name, so that a failed or cut
// transfer leaves no partial file and keeps an existing one.
uint32_t readIntoHostFile(zy::Device &d, const std::string &path) {
    std::string part = path + ".part";
    uint32_t status = d.writeText("nvmem_file_read_name", part);
    // Reached with a complete read only. A failed replacement becomes a status too, so the line
    // below removes the temporary file and the caller reports it like any other failure.
    if (status == ZY_STATUS_OK && !port::replaceFile(part, path)) status = ZY_STATUS_HOST_FILE_FAILED;
    if (status != ZY_STATUS_OK) std::remove(part.c_str());
    return status;
}

}  // namespace

// Checks all arguments before the camera is opened, so that a typing error touches no device.
// Status 2 is wrong usage; 1 means that the camera could not be opened or the emulator's flash not
// kept.
int cmdFile(const CameraChoice &choice, int argc, char **argv) {
    const char *usage = "usage: zycam file get ID PATH | zycam file put ID PATH [--key KEY]\n";
    if (argc < 3 || (std::strcmp(argv[0], "get") != 0 && std::strcmp(argv[0], "put") != 0)) {
        std::fputs(usage, stderr);
        return 2;
    }
    bool put = std::strcmp(argv[0], "put") == 0;
    int32_t id = 0, key = 0;
    bool has_key = false;
    for (int i = 3; i < argc; ++i) {
        // The has_key test makes a second --key an error instead of letting it replace the first.
        if (std::strcmp(argv[i], "--key") != 0 || has_key) {
            std::fprintf(stderr, "zycam file: unexpected argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zycam file: --key needs a value\n");
            return 2;
        }
        has_key = true;
        if (!parseInt(argv[++i], &key)) {
            std::fprintf(stderr, "zycam file: KEY is a number\n");
            return 2;
        }
    }
    if (!parseInt(argv[1], &id)) {
        std::fprintf(stderr, "zycam file: ID is a number\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    uint32_t status = ZY_STATUS_OK;
    // The key goes first, before a file is selected or moved, and as signed decimal text:
    // 0xFFFFFFFF is sent as -1.
    if (has_key && (status = d.writeText("nvmem_file_unlock_key", std::to_string(key))) != ZY_STATUS_OK)
        return reportFailure("nvmem_file_unlock_key", status);
    // The transfer below names only the host path; which flash file it concerns comes from this
    // selector.
    if ((status = d.writeText("nvmem_file_selector", std::to_string(id))) != ZY_STATUS_OK)
        return reportFailure("nvmem_file_selector", status);
    // Writing the host path is what starts the transfer, and its status is the transfer's result.
    status = put ? d.writeText("nvmem_file_write_name", argv[2]) : readIntoHostFile(d, argv[2]);
    if (status != ZY_STATUS_OK) return reportFailure(put ? "nvmem_file_write_name" : "nvmem_file_read_name", status);
    // Only a put changes the flash, so only then is there something to keep; when that fails the
    // command fails too, although the write went through.
    if (put && !keepEmulatorFlash()) return 1;
    std::fprintf(out(), "%s flash file %d %s %s\n", put ? "wrote" : "read", id, put ? "from" : "into", argv[2]);
    return 0;
}

// Save is handed on with its own arguments before the load syntax is checked. N is only checked to
// be a number; whether such a set exists is left to the status of the selector write.
int cmdUserSet(const CameraChoice &choice, int argc, char **argv) {
    int32_t n = 0;
    if (argc >= 1 && std::strcmp(argv[0], "save") == 0) return cmdUserSetSave(choice, argc - 1, argv + 1);
    // The order of the tests matters: argv[0] and argv[1] are read only once argc is known to be
    // 2.
    if (argc != 2 || std::strcmp(argv[0], "load") != 0 || !parseInt(argv[1], &n)) {
        std::fprintf(stderr, "usage: zycam userset load N | zycam userset save N\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    uint32_t status = d.writeText("user_set_selector", std::to_string(n));
    if (status != ZY_STATUS_OK) return reportFailure("user_set_selector", status);
    // Loads the set selected just above, so the two writes must stay in this order; the value
    // written does not carry N.
    if ((status = d.writeText("user_set_load", "0")) != ZY_STATUS_OK) return reportFailure("user_set_load", status);
    std::fprintf(out(), "user set %d loaded\n", n);
    return 0;
}

// Turns the verb into one feature name and value, writes it after enabling lens control, then
// prints the lens values. The verbs enable and status leave the name null, so they only enable and
// print.
int cmdLens(const CameraChoice &choice, int argc, char **argv) {
    if (argc < 1) {
        std::fprintf(stderr, "usage: zycam lens enable|fstop F|open|close|focus STEPS|infinity|macro|status\n");
        return 2;
    }
    std::string verb = argv[0];
    const char *name = nullptr;
    std::string value = "0";
    if (verb == "fstop" || verb == "focus") {
        char *end = nullptr;
        int32_t steps = 0;
        // The comma runs strtod for its end pointer alone: 2.8 is accepted, 2.8x is not because
        // the end stops at the x. Steps must be whole numbers and may be negative.
        bool number = argc >= 2 && (verb == "focus" ? parseInt(argv[1], &steps)
                                                    : (std::strtod(argv[1], &end), end != argv[1] && *end == '\0'));
        if (!number) {
            std::fprintf(stderr, "zycam lens %s: %s is a number\n", verb.c_str(), verb == "fstop" ? "F" : "STEPS");
            return 2;
        }
        name = verb == "fstop" ? "lc_fstop_val" : "lc__move_focus";
        // Passed on as typed; the parsing above only checks it.
        value = argv[1];
    } else if (verb == "open" || verb == "close") {
        name = verb == "open" ? "lc_fstop_open" : "lc_fstop_close";
    } else if (verb == "infinity" || verb == "macro") {
        name = verb == "infinity" ? "lc_focus_infinity" : "lc_focus_macro";
    } else if (verb != "enable" && verb != "status") {
        std::fprintf(stderr, "zycam lens: unknown verb '%s'\n", verb.c_str());
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    // Lens control lives as long as the open device: every verb enables it first.
    uint32_t status = d.writeText("lc_enable", "1");
    if (status != ZY_STATUS_OK) return reportFailure("lc_enable", status);
    if (name != nullptr && (status = d.writeText(name, value)) != ZY_STATUS_OK)
        return reportFailure(verb.c_str(), status);
    const char *const shown[] = {"lc_is_prime",      "lc_is_zoom",       "lc_focal_length_min ", "lc_focal_length_max",
                                 "lc_fstop_min_val", "lc_fstop_max_val", "lc_fstop_val",         "lc_fstop_count",
                                 "lc_focus_status",  "lc_focus_bound"};
    for (const char *p : shown) {
        std::string text;
        // Values that cannot be read are left out without a message, and the command still
        // succeeds.
        if (d.readText(p, &text) == ZY_STATUS_OK) std::fprintf(out(), "%-22s %s\n", p, text.c_str());
    }
    return 0;
}
