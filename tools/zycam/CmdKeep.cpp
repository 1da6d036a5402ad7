// zycam params --long, zycam userset save N, zycam settings save|load FILE.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Output.h"
#include "Status.h"
#include "zyclient/Catalogue.h"
#include "zyclient/Error.h"
#include "zyclient/Persist.h"
#include "zyclient/Range.h"

namespace {

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// "16 .. 5104 step 16" now, or the entries "0 Off, 1 On"; "" without either.
std::string allowed(const zy::Device &d, const zy::ParamInfo &p) {
    if (p.entry_count > 4) {
        const zy::EnumEntry &a = p.entries[0], &b = p.entries[p.entry_count - 1];
        return std::to_string(a.value) + " " + a.name + " .. " + std::to_string(b.value) + " " + b.name;
    }
    if (p.entry_count > 0) {
        std::string text;
        for (size_t i = 0; i < p.entry_count; ++i)
            text += (i ? ", " : "") + std::to_string(p.entries[i].value) + " " + p.entries[i].name;
        return text;
    }
    zy::Limits l;
    if (p.range.min[0] == '\0' || zy::currentLimits(d, p.name, &l) != ZY_STATUS_OK) return "";
    std::string text = number(l.min) + " .. " + number(l.max);
    if (l.inc > 1 || (l.inc > 0 && l.inc != std::floor(l.inc))) text += " step " + number(l.inc);
    return text;
}

}  // namespace

nlohmann::ordered_json limitsJson(const zy::Device &d, const zy::ParamInfo &p) {
    zy::Limits l;
    if (p.range.min[0] == '\0' || zy::currentLimits(d, p.name, &l) != ZY_STATUS_OK) return nullptr;
    // Whole numbers as integers, as the catalogue writes them.
    auto num = [](double v) -> nlohmann::ordered_json {
        if (v == std::floor(v) && std::fabs(v) < 9.0e15) return static_cast<int64_t>(v);
        return v;
    };
    return {{"min", num(l.min)}, {"max", num(l.max)}, {"inc", num(l.inc)}};
}

int showParamsLong(zy::Device &d) {
    size_t count = 0;
    const zy::ParamInfo *all = zy::catalogue(&count);
    for (const char *group : {"ImageFormat", "Acquisition", "ExposureGain", "IO", "Device", "Flash", "Lens"}) {
        std::fprintf(out(), "%s\n", group);
        for (size_t i = 0; i < count; ++i) {
            const zy::ParamInfo &p = all[i];
            if (std::strcmp(p.group, group) != 0 || (!p.readable && !p.writable)) continue;
            std::string value;
            if (p.readable) {
                std::string text;
                uint32_t status = d.readText(p.name, &text);
                value = status == ZY_STATUS_OK ? text + (p.unit[0] ? std::string(" ") + p.unit : "")
                                               : "(status " + std::to_string(status) + ", " + zy::statusName(status) + ")";
            } else {
                value = p.command ? "(command)" : "(write only)";
            }
            std::string range = p.writable && !p.command ? allowed(d, p) : "";
            std::fprintf(out(), "  %-28s %-22s %-26s %s\n", p.name, value.c_str(), range.c_str(), p.standard_name);
        }
    }
    return 0;
}

int cmdUserSetSave(const CameraChoice &choice, int argc, char **argv) {
    char *end = nullptr;
    errno = 0;
    unsigned long n = argc == 1 ? std::strtoul(argv[0], &end, 10) : 0;
    if (argc != 1 || *end != '\0' || errno != 0 || argv[0][0] == '-' || n > 3) {
        std::fprintf(stderr, "usage: zycam userset save N (N from 0 to 3)\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    try {
        zy::saveUserSet(d, static_cast<uint32_t>(n));
    } catch (const zy::Error &e) {
        return reportError(e);
    }
    std::fprintf(out(), "user set %lu saved\n", n);
    return 0;
}

int cmdSettings(const CameraChoice &choice, int argc, char **argv) {
    bool save = argc == 2 && std::strcmp(argv[0], "save") == 0;
    if (!save && !(argc == 2 && std::strcmp(argv[0], "load") == 0)) {
        std::fprintf(stderr, "usage: zycam settings save FILE | zycam settings load FILE\n");
        return 2;
    }
    zy::Device d;
    if (!openCamera(choice, &d)) return 1;
    try {
        if (save)
            zy::saveSettings(d, argv[1]);
        else
            zy::loadSettings(d, argv[1]);
    } catch (const zy::Error &e) {
        return reportError(e);
    } catch (const zy::SettingsError &e) {
        std::fprintf(stderr, "zycam: %s\n", e.what());
        return 1;
    }
    std::fprintf(out(), "settings %s %s\n", save ? "saved to" : "loaded from", argv[1]);
    return 0;
}
