// Finding the driver module: an already loaded `zyplat_driver_entry` first,
// else the emulator's library (by its SONAME) beside this library, else by that name. The module
// stays loaded for the life of the process.
#include "Driver.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

namespace plat::posix {
namespace {

constexpr const char *kEntryName = "zyplat_driver_entry";
// The SONAME, so that the runtime package alone is enough (the build gives it).
constexpr const char *kModuleName = ZYPLAT_EMULATOR_SONAME;

std::atomic<const DriverOps *> g_test_driver{nullptr};

const DriverOps *fromEntry(void *sym) {
    if (sym == nullptr) return nullptr;
    auto entry = reinterpret_cast<DriverEntry>(sym);
    return entry();
}

std::string ownDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const DriverOps *loadModule() {
    if (const DriverOps *ops = fromEntry(dlsym(RTLD_DEFAULT, kEntryName))) return ops;
    const std::string dir = ownDirectory();
    void *module = nullptr;
    if (!dir.empty()) module = dlopen((dir + kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) module = dlopen(kModuleName, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return nullptr;
    const DriverOps *ops = fromEntry(dlsym(module, kEntryName));
    if (ops == nullptr) dlclose(module);
    return ops;
}

}  // namespace

const DriverOps *driver() {
    if (const DriverOps *ops = g_test_driver.load(std::memory_order_acquire)) return ops;
    static const DriverOps *module = loadModule();  // thread-safe, once
    return module;
}

}  // namespace plat::posix

namespace plat {

void setDriverForTesting(const DriverOps *ops) { posix::g_test_driver.store(ops, std::memory_order_release); }

}  // namespace plat
