#include "zyclient/Setting.h"

#include "zyclient/Catalogue.h"
#include "zyclient/Device.h"
#include "zyclient/StandardNames.h"

namespace zy {

bool parseSetting(const std::string &nameValue, Setting *out) {
    const size_t eq = nameValue.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    out->name = nameValue.substr(0, eq);
    out->value = nameValue.substr(eq + 1);
    return true;
}

uint32_t applySetting(Device &device, const Setting &setting) noexcept {
    // Settings come from text (command lines, element properties, requests): never a host path.
    const ParamInfo *p = findAnyName(setting.name);
    if (p != nullptr && p->host_path) return ZY_STATUS_ACCESS_DENIED;
    return writeAnyName(device, setting.name, setting.value);
}

}  // namespace zy
