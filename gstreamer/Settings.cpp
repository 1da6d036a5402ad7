/*
 * Splits the settings text at commas, trims each item, parses it and sends it to the camera. The
 * host-file check sits between parsing and sending, because it needs the parsed name and must
 * refuse the item before the camera sees it. Items applied ahead of a failing one stay in force.
 */
#include "Settings.h"

#include <glib.h>

#include <type_traits>
#include <utility>

#include "zyclient/Catalogue.h"

namespace zysrc {
namespace {

// A catalogue that marks the parameters reaching host files (host_path) adds its own to the two.
template <typename T, typename = void>
struct HasHostPath : std::false_type {};
template <typename T>
struct HasHostPath<T, std::void_t<decltype(std::declval<T>().host_path)>> : std::true_type {};

template <typename P>
bool markedHostPath(const P *p) {
    // For an entry type without host_path this branch is discarded uncompiled; a null entry counts
    // as unmarked.
    if constexpr (HasHostPath<P>::value) return p != nullptr && p->host_path;
    (void)p;
    return false;
}

}  // namespace

bool namesHostFile(const std::string &name) {
    // Cutting at the colon comes before trimming, so " NVMEM_File_Read_Name :x" also reduces to
    // the name compared below.
    std::string base = name.substr(0, name.find(':'));
    const size_t a = base.find_first_not_of(" \t"), b = base.find_last_not_of(" \t");
    base = a == std::string::npos ? "" : base.substr(a, b - a + 1);
    for (char &c : base) c = g_ascii_tolower(c);
    return base == "nvmem_file_read_name" || base == "nvmem_file_write_name" || markedHostPath(zy::findParam(base));
}

SettingResult applySettings(zy::Device &device, const std::string &text) noexcept {
    SettingResult r;
    size_t pos = 0;
    // A trailing comma leaves pos equal to the size: one empty item, skipped below.
    while (pos <= text.size()) {
        size_t end = text.find(',', pos);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t a = item.find_first_not_of(" \t"), b = item.find_last_not_of(" \t");
        if (a == std::string::npos) continue;
        r.item = item.substr(a, b - a + 1);
        if (!zy::parseSetting(r.item, &r.setting)) {
            r.fault = SettingFault::Syntax;
            return r;
        }
        if (namesHostFile(r.setting.name)) {
            r.fault = SettingFault::HostFile;
            return r;
        }
        if ((r.status = zy::applySetting(device, r.setting)) != 0) {
            r.fault = SettingFault::Status;
            return r;
        }
    }
    // Drops the last good item, so success returns empty fields.
    r = SettingResult();
    return r;
}

}  // namespace zysrc
