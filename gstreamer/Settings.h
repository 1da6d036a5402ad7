// The element's settings text, "exposure=2000,gain=40", applied to an open camera in order.
#pragma once

#include <cstdint>
#include <string>

#include "zyclient/Device.h"
#include "zyclient/Setting.h"

namespace zysrc {

enum class SettingFault { None, Syntax, HostFile, Status };

struct SettingResult {
    SettingFault fault = SettingFault::None;
    std::string item;  // the failing item as written
    zy::Setting setting;
    uint32_t status = 0;  // for Status
};

// True for the parameters that copy between the flash and a host file, however the name is spelt
// (a modifier after ':', any case): a pipeline description may come from someone else's configuration.
bool namesHostFile(const std::string &name);
// Applies the items in order and stops at the first that fails; never throws.
SettingResult applySettings(zy::Device &device, const std::string &text) noexcept;

}  // namespace zysrc
