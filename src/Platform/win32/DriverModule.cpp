// Finding the driver module on Windows: one already loaded by the process, and
// in the test build of this layer also the one beside this layer's own DLL.
// Once found, the module stays loaded for the life of the process.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <string>

#include "Driver.h"

namespace plat::win32 {
namespace {

constexpr const char *kEntryName = "zyplat_driver_entry";
constexpr const char *kModuleName = "libzyemu.dll";

std::atomic<const DriverOps *> g_test_driver{nullptr};
std::atomic<const DriverOps *> g_module_driver{nullptr};
std::atomic<DebugLineEntry> g_module_debug_line{nullptr};

const DriverOps *entryOf(HMODULE module) {
    if (module == nullptr) return nullptr;
    auto entry = reinterpret_cast<DriverEntry>(reinterpret_cast<void *>(GetProcAddress(module, kEntryName)));
    const DriverOps *ops = entry ? entry() : nullptr;
    // Stored before the driver is published, so a found driver has its entry.
    if (ops != nullptr)
        g_module_debug_line.store(
            reinterpret_cast<DebugLineEntry>(reinterpret_cast<void *>(GetProcAddress(module, kDebugLineEntryName))),
            std::memory_order_release);
    return ops;
}

const DriverOps *loadedModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, kModuleName, &module)) return nullptr;
    return entryOf(module);
}

#if !defined(ZYPLAT_STATIC)
const DriverOps *moduleBesideThisLayer() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&moduleBesideThisLayer), &self))
        return nullptr;
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::string dir(path, n);
    const size_t slash = dir.find_last_of("\\/");
    if (slash == std::string::npos) return nullptr;
    HMODULE module = LoadLibraryA((dir.substr(0, slash + 1) + kModuleName).c_str());
    const DriverOps *ops = entryOf(module);
    if (ops == nullptr && module != nullptr) FreeLibrary(module);
    return ops;
}
#endif

}  // namespace

const DriverOps *driver() {
    if (const DriverOps *ops = g_test_driver.load(std::memory_order_acquire)) return ops;
    if (const DriverOps *ops = g_module_driver.load(std::memory_order_acquire)) return ops;
    // Looked for again until found: the process may load the module later.
    const DriverOps *ops = loadedModule();
#if !defined(ZYPLAT_STATIC)
    if (ops == nullptr) {
        static const DriverOps *beside = moduleBesideThisLayer();  // once
        ops = beside;
    }
#endif
    if (ops != nullptr) g_module_driver.store(ops, std::memory_order_release);
    return ops;
}

DebugLineEntry moduleDebugLine() {
    if (g_module_driver.load(std::memory_order_acquire) == nullptr && driver() == nullptr) return nullptr;
    return g_module_debug_line.load(std::memory_order_acquire);
}

}  // namespace plat::win32

namespace plat {

void setDriverForTesting(const DriverOps *ops) { win32::g_test_driver.store(ops, std::memory_order_release); }

}  // namespace plat
