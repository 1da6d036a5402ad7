// Register accesses (each one a bus round trip on the real board) of the
// common operations, counted from the emulated board's trace: the open, the
// parameter gets and sets of the README's examples, queueing a buffer, and a
// flash file transfer per KiB. The last lines compare the open with its goal.
#include <cstdio>
#include <string>
#include <vector>

#include "../tools/common/Portable.h"
#include "zyApi.h"
#include "zyemu.h"

namespace {

constexpr uint32_t kOpenGoal = 5000;

// Accesses since the last call (the trace keeps 65536; more shows as "at least").
uint32_t taken(bool *overflow) {
    static std::vector<zyemu_access> buf(65536);
    uint32_t total = 0, n = 0;
    do {
        n = 0;
        if (zyemu_trace(0, buf.data(), static_cast<uint32_t>(buf.size()), &n) != 0) break;
        total += n;
    } while (n == buf.size());
    if (overflow) *overflow = total >= buf.size();
    return total;
}

void row(const char *what, uint32_t n, const char *unit = "") { std::printf("%-36s %8u%s\n", what, n, unit); }

}  // namespace

int main() {
    uint32_t count = 0;
    if (zyGetNumberDevices(&count) != ZY_STATUS_OK || count == 0) return 1;
    taken(nullptr);
    HANDLE h = nullptr;
    if (zyOpenDevice(0, ZY_OPEN_BY_INDEX, &h) != ZY_STATUS_OK) return 1;
    bool overflow = false;
    const uint32_t open = taken(&overflow);
    std::printf("%-36s %8s\n", "operation", "accesses");
    row("zyOpenDevice", open, overflow ? " (at least)" : "");

    struct Get {
        const char *name;
        bool is_float;
    };
    for (const Get &g :
         {Get{"exposure", false}, Get{"gain", false}, Get{"freq", false}, Get{"width", false}, Get{"height", false}}) {
        int32_t v = 0;
        zyGetParamInt(h, g.name, &v);
        row((std::string("get ") + g.name).c_str(), taken(nullptr));
    }
    struct Set {
        const char *name;
        int32_t value;
    };
    for (const Set &s :
         {Set{"exposure", 5000}, Set{"gain", 40}, Set{"width", 1280}, Set{"height", 960}, Set{"exposure", 2000}}) {
        zySetParamInt(h, s.name, s.value);
        row((std::string("set ") + s.name + "=" + std::to_string(s.value)).c_str(), taken(nullptr));
    }

    const uint32_t size = 1u << 20;
    void *mem = port::alignedAlloc(4096, size);
    void *buffer = nullptr;
    zyAnnounceBuffer(h, mem, static_cast<int32_t>(size), nullptr, &buffer);
    taken(nullptr);
    zyQueueBuffer(h, buffer);
    row("zyQueueBuffer", taken(nullptr));
    zyFlushQueue(h, 0);
    zyRevokeBuffer(h, buffer, nullptr, nullptr);
    port::alignedFree(mem);
    taken(nullptr);

    const std::string path = "bench_registers_file0.bin";
    zySetParamInt(h, "nvmem_file_selector", 0);
    taken(nullptr);
    const uint32_t st =
        zySetParamString(h, "nvmem_file_read_name", path.c_str(), static_cast<uint32_t>(path.size() + 1));
    const uint32_t file = taken(&overflow);
    long bytes = 0;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::fclose(f);
    }
    std::remove(path.c_str());
    if (st == ZY_STATUS_OK && bytes > 0) {
        row("flash file 0 read, whole", file, overflow ? " (at least)" : "");
        std::printf("%-36s %8.1f (%ld bytes)\n", "flash file read per KiB", file * 1024.0 / bytes, bytes);
    } else {
        std::printf("flash file 0 read failed (status %u)\n", st);
    }
    zyCloseDevice(h);
    std::printf("open: %u register accesses, %.2f times the goal of %u\n", open, open / double(kOpenGoal), kOpenGoal);
    return 0;
}
