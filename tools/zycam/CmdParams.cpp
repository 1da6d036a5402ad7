// zycam info / get / set / params.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Output.h"
#include "Status.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"
#include "zyclient/Range.h"
#include "zyclient/Setting.h"
#include "zyclient/StandardNames.h"

namespace {

// A parameter that cannot be read shows its status in place of the value, so one failure does not
// end the listing.
void show(zy::Device &d, const char *label, const char *name) {
    std::string text;
    uint32_t status = d.readText(name, &text);
    if (status == ZY_STATUS_OK)
        std::fprintf(out(), "  %-18s %s\n", label, text.c_str());
    else
        std::fprintf(out(), "  %-18s (status %u, %s)\n", label, status, zy::statusName(status));
}

// The user ID parameter is the four characters as a hexadecimal number: show both. Unlike
// zy::userIdText, every one of the four bytes is shown ('.' where not printable), beside the hex.
void showUserId(zy::Device &d) {
    std::string text;
    if (d.readText("device_user_id", &text) != ZY_STATUS_OK) {
        // show() reads the parameter again and prints the status of that second reading.
        show(d, "user ID", "device_user_id");
        return;
    }
    uint32_t v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    char chars[5] = {};
    for (int i = 0; i < 4; ++i) {
        // The highest byte comes first: 0x43414D31 is shifted by 24, 16, 8 and 0 and gives C, A,
        // M, 1. The fifth element of chars stays 0 and ends the string.
        char c = static_cast<char>(v >> (24 - 8 * i));
        chars[i] = (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    std::fprintf(out(), "  %-18s %s (%s)\n", "user ID", chars, text.c_str());
}

// A value read as text, as JSON: numbers as numbers, hexadecimal identities and text as strings.
nlohmann::ordered_json jsonValue(const zy::ParamInfo &p, const std::string &text) {
    if (p.hex || p.type == zy::ParamType::String) return text;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) return text;
    // Integers stay exact (64-bit counters and identities do not fit a double).
    const nlohmann::ordered_json n = nlohmann::ordered_json::parse(text, nullptr, false);
    return n.is_number() ? n : nlohmann::ordered_json(v);
}

}  // namespace

// A camera named as the first argument takes precedence over the one chosen before the command.
// Once the camera is open the result is 0, even if single parameters cannot be read.
int cmdInfo(const CameraChoice &choice, int argc, char **argv) {
    CameraChoice which = choice;
    if (argc > 0) which.camera = argv[0];
    zy::Device d;
    if (!openCamera(which, &d)) return 1;
    std::fprintf(out(), "camera %s\n", which.camera.c_str());
    show(d, "serial number", "device_serial_number");
    showUserId(d);
    show(d, "model", "device_model_name");
    show(d, "family", "device_family_name");
    show(d, "version", "device_version");
    show(d, "firmware", "device_firmware_version");
    show(d, "temperature (C)", "device_temperature");
    show(d, "width", "width");
    show(d, "height", "height");
    show(d, "offset X", "offsetX");
    show(d, "offset Y", "offsetY");
    show(d, "clock (MHz)", "freq");
    show(d, "exposure (us)", "exposure");
    show(d, "gain", "gain");
    return 0;
}

int cmdGet(const CameraChoice &choice, int argc, char **argv) {
    if (argc == 0) {
        std::fprintf(stderr, "usage: zycam get NAME...\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    int rc = 0;
    for (int i = 0; i < argc; ++i) {
        std::string text;
        uint32_t status = zy::readAnyName(d, argv[i], &text);
        if (status == ZY_STATUS_OK)
            std::fprintf(out(), "%s=%s\n", argv[i], text.c_str());
        else
            rc = reportFailure(argv[i], status);
    }
    return rc;
}

int applySettings(zy::Device &d, int argc, char **argv, std::vector<zy::Setting> *applied) {
    for (int i = 0; i < argc; ++i) {
        zy::Setting s;
        if (!zy::parseSetting(argv[i], &s)) {
            std::fprintf(stderr, "zycam: '%s' is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        if (uint32_t status = zy::applySetting(d, s)) {
            std::fprintf(stderr, "zycam: %s\n", zy::failureText(d, s.name, status).c_str());
            return 1;
        }
        if (applied != nullptr) applied->push_back(std::move(s));
    }
    return 0;
}

int cmdSet(const CameraChoice &choice, int argc, char **argv) {
    if (argc == 0) {
        std::fprintf(stderr, "usage: zycam set NAME=VALUE...\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    std::vector<zy::Setting> applied;
    int rc = applySettings(d, argc, argv, &applied);
    if (rc != 0) return rc;
    for (const zy::Setting &s : applied) {
        std::string text;
        if (zy::readAnyName(d, s.name, &text) == ZY_STATUS_OK)
            std::fprintf(out(), "%s=%s\n", s.name.c_str(), text.c_str());
    }
    return 0;
}

int cmdParams(const CameraChoice &choice, int argc, char **argv) {
    bool json = argc == 1 && std::strcmp(argv[0], "--json") == 0;
    bool detail = argc == 1 && std::strcmp(argv[0], "--long") == 0;
    if (argc > 0 && !json && !detail) {
        std::fprintf(stderr, "usage: zycam params [--json | --long]\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    if (detail) return showParamsLong(d);
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (size_t i = 0; i < count; ++i) {
        const zy::ParamInfo &p = all[i];
        if (!p.readable) continue;
        std::string text;
        uint32_t status = d.readText(p.name, &text);
        if (json) {
            nlohmann::ordered_json entry = {
                {"name", p.name},
                {"type", zy::typeName(p.type)},
                {"status", status},
                {"status_name", zy::statusName(status)},
                {"value", status == ZY_STATUS_OK ? jsonValue(p, text) : nlohmann::ordered_json()},
                {"unit", p.unit},
                {"group", p.group},
                {"standard_name", p.standard_name}};
            nlohmann::ordered_json range = limitsJson(d, p);
            if (!range.is_null()) entry["range"] = std::move(range);
            list.push_back(std::move(entry));
        } else if (status == ZY_STATUS_OK) {
            std::fprintf(out(), "%-28s %s\n", p.name, text.c_str());
        } else {
            std::fprintf(out(), "%-28s (status %u, %s)\n", p.name, status, zy::statusName(status));
        }
    }
    if (json) {
        // Names and texts come from the camera: replaced where they are not UTF-8, never a throw.
        const nlohmann::ordered_json doc = {{"camera", choice.camera}, {"parameters", list}};
        std::fprintf(out(), "%s\n", doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    }
    return 0;
}
