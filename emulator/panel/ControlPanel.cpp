// The C control panel of the machine: the machine, back-door, fault and time
// entries of zyemu.h.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Machine.h"
#include "Platform/Platform.h"
#include "zyemu.h"

using zyemu::Camera;
using zyemu::Machine;

namespace {

// The shared pointer keeps the camera alive for the rest of the call, even if it is removed
// meanwhile. It is empty for an unknown id, which callers must test.
std::shared_ptr<Camera> find(int id) { return Machine::instance().camera(id); }

}  // namespace

extern "C" {

// The debug listener belongs to the platform layer, not the machine, so it is dropped separately.
int zyemu_reset(void) {
    Machine::instance().reset();
    plat::setDebugListener(nullptr, nullptr);
    return 0;
}

int zyemu_add_camera(const zyemu_camera *cfg, int *id) {
    if (!cfg || cfg->sensor > ZYEMU_SENSOR_4096 || cfg->lens > ZYEMU_LENS_ZOOM) return ZYEMU_ERR_ARGUMENT;
    zyemu::CameraConfig c;
    c.serial_number = cfg->serial_number;
    c.user_id = cfg->user_id;
    c.sensor = cfg->sensor;
    c.lens = cfg->lens;
    // A null path leaves the default of CameraConfig in place.
    if (cfg->flash_file) c.flash_file = cfg->flash_file;
    return Machine::instance().addCamera(c, id);
}

int zyemu_remove_camera(int id) { return Machine::instance().removeCamera(id); }

// Goes on after a failure so that one camera's error does not keep the others from being saved; a
// single failure is enough to return ZYEMU_ERR_IO.
int zyemu_save_flash(void) {
    int result = 0;
    for (auto &c : Machine::instance().cameras())
        if (c->persistFlash() != 0) result = ZYEMU_ERR_IO;
    return result;
}

int zyemu_hold_exclusive(int id, int held) {
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    return cam->holdExclusive(held != 0);
}

// The count is the number of cameras present, not of ids written: with 3 cameras and max 2, two
// ids are stored and count is 3. A null ids with max 0 just asks for the number.
int zyemu_list_cameras(int *ids, uint32_t max, uint32_t *count) {
    if (!count || (max > 0 && !ids)) return ZYEMU_ERR_ARGUMENT;
    auto list = Machine::instance().cameras();
    uint32_t n = 0;
    for (auto &c : list) {
        if (n == max) break;
        ids[n++] = c->id();
    }
    *count = static_cast<uint32_t>(list.size());
    return 0;
}

int zyemu_camera_path(int id, char *path, uint32_t size) {
    if (!path) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    // The size must leave room for the closing zero: a path of 10 characters needs 11 bytes, and
    // 10 are refused rather than cut short.
    if (cam->path().size() >= size) return ZYEMU_ERR_ARGUMENT;
    std::memcpy(path, cam->path().c_str(), cam->path().size() + 1);
    return 0;
}

int zyemu_fpga_read(int id, uint32_t reg, uint32_t *value) {
    if (!value || reg >= zyemu::kRegisterCount) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
    *value = cam->board().peek(reg);
    return 0;
}

int zyemu_fpga_write(int id, uint32_t reg, uint32_t value) {
    if (reg >= zyemu::kRegisterCount) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
    cam->board().poke(reg, value);
    return 0;
}

int zyemu_flash_read(int id, uint32_t addr, void *buf, uint32_t len) {
    // Testing addr first keeps the subtraction from going below zero, and comparing len with the
    // rest avoids a sum that could wrap. At addr equal to kFlashSize only a length of 0 passes.
    if ((!buf && len > 0) || addr > zyemu::kFlashSize || len > zyemu::kFlashSize - addr) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
    cam->board().flash().read(addr, buf, len);
    return 0;
}

// The bytes go in under the board's lock, which is given up before the save. The save's result is
// returned, so an error can come back after the board's flash was already written.
int zyemu_flash_write(int id, uint32_t addr, const void *buf, uint32_t len) {
    if ((!buf && len > 0) || addr > zyemu::kFlashSize || len > zyemu::kFlashSize - addr) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        cam->board().flash().writeRaw(addr, buf, len);
    }
    return cam->persistFlash();
}

int zyemu_fail_requests(int id, uint32_t code, uint32_t after, uint32_t count) {
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    cam->failRequests(code, after, count);
    return 0;
}

int zyemu_trace(int id, zyemu_access *out, uint32_t max, uint32_t *count) {
    if (!count || (max > 0 && !out)) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    // The depth limits the buffer, so a huge max does not cause a huge allocation. The entries are
    // converted into the caller's records after the lock is released.
    std::vector<zyemu::TraceEntry> entries(std::min<size_t>(max, zyemu::kTraceDepth));
    size_t n;
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        n = cam->board().takeTrace(entries.data(), entries.size());
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = zyemu_access{entries[i].reg, entries[i].value, entries[i].is_write ? 1u : 0u};
    *count = static_cast<uint32_t>(n);
    return 0;
}

int zyemu_refusals(int id, zyemu_refusal *out, uint32_t max, uint32_t *count) {
    if (!count || (max > 0 && !out)) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::vector<zyemu::TraceEntry> entries(std::min<size_t>(max, zyemu::kRefusalDepth));
    size_t n;
    {
        std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
        n = cam->board().takeRefusals(entries.data(), entries.size());
    }
    // Here count is the number of entries delivered, unlike in zyemu_list_cameras.
    for (size_t i = 0; i < n; ++i) {
        out[i] = zyemu_refusal{entries[i].reg, entries[i].value, entries[i].is_write ? 1u : 0u, {}};
        // snprintf cuts a long reason to the size of words and still ends it with a zero; an entry
        // without a reason gets an empty text.
        std::snprintf(out[i].words, sizeof out[i].words, "%s", entries[i].refused ? entries[i].refused : "");
    }
    *count = static_cast<uint32_t>(n);
    return 0;
}

int zyemu_set_debug_listener(void (*fn)(void *ctx, const char *line), void *ctx) {
    // Without a function the context is dropped too, so no stale pointer stays registered.
    plat::setDebugListener(fn, fn ? ctx : nullptr);
    return 0;
}

// The lines of a library with a platform layer of its own (the release zyApi.dll), which finds this
// entry beside the driver's; it has written them to the system's channel already.
ZYEMU_API void zyplat_debug_line(const char *line) { plat::deliverDebugLine(line); }

int zyemu_get_counters(int id, zyemu_counters *out) {
    if (!out) return ZYEMU_ERR_ARGUMENT;
    auto cam = find(id);
    if (!cam) return ZYEMU_ERR_NO_CAMERA;
    std::lock_guard<zyemu::BoardLock> g(cam->board().lock());
    // Copied while the lock is held, so the five numbers belong to the same moment.
    zyemu::BoardCounters c = cam->board().counters();
    out->refused_requests = c.refused_requests;
    out->unknown_registers = c.unknown_registers;
    out->dma_faults = c.dma_faults;
    out->protocol_errors = c.protocol_errors;
    out->ignored_writes = c.ignored_writes;
    return 0;
}

int zyemu_set_step_mode(int step) {
    Machine::instance().clock().setStepMode(step != 0);
    return 0;
}

// A false result from advance() is reported as ZYEMU_ERR_STATE.
int zyemu_advance_us(uint64_t us) { return Machine::instance().advance(us) ? 0 : ZYEMU_ERR_STATE; }

}  // extern "C"
