// zyapi.emulator: the emulated machine's control panel (include/zyemu.h), nearly one to one.
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "DebugLines.h"
#include "zyemu.h"

namespace py = pybind11;

namespace zypy {
namespace {

// Carries a failed call out of code that runs without the GIL. It holds no Python object, so it
// can be thrown there and turned into an exception later. The function name is kept as a bare
// pointer, so callers pass string literals.
struct EmulatorFailure {
    int code;
    const char *function;
};

// Only negative results are failures; zero and positive results pass without a trace.
void check(int rc, const char *function) {
    if (rc < 0) throw EmulatorFailure{rc, function};
}

// Gives the constant's name for the Python exception. A code not listed here still gets a name,
// ZYEMU_ERR_UNKNOWN, while the number itself travels beside it.
const char *codeName(int code) {
    switch (code) {
    case ZYEMU_ERR_ARGUMENT: return "ZYEMU_ERR_ARGUMENT";
    case ZYEMU_ERR_NO_CAMERA: return "ZYEMU_ERR_NO_CAMERA";
    case ZYEMU_ERR_FULL: return "ZYEMU_ERR_FULL";
    case ZYEMU_ERR_IO: return "ZYEMU_ERR_IO";
    case ZYEMU_ERR_STATE: return "ZYEMU_ERR_STATE";
    default: return "ZYEMU_ERR_UNKNOWN";
    }
}

using Release = py::call_guard<py::gil_scoped_release>;

}  // namespace

// Bindings marked Release() run their whole body without the GIL, so they may handle C++ values
// only. pybind11 converts the arguments before the guard starts and the result after it ends,
// which is why returning a vector, string or pair works there.
void bindEmulator(py::module_ &m) {
    // Rethrowing is how the exception's type is found. Anything that is not an EmulatorFailure
    // leaves this function again, and pybind11 offers it to the next translator. The GIL is held
    // by now, because unwinding has already ended the release guard.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const EmulatorFailure &f) {
            // The class is looked up when a failure happens, so importing the extension does not
            // depend on this Python module.
            py::object cls = py::module_::import("zyapi._errors").attr("EmulatorError");
            PyErr_SetObject(cls.ptr(), cls(f.code, codeName(f.code), f.function).ptr());
        }
    });

    m.def(
        "save_flash", [] { check(zyemu_save_flash(), "zyemu_save_flash"); }, Release(),
        "Saves every changed flash image now (ZYEMU_FLASH_DIR); EmulatorError when one cannot be written.");
    m.def(
        "reset",
        [] {
            check(zyemu_reset(), "zyemu_reset");
            // A reset detaches the listener; without this call the capture and the logger would
            // get no more lines.
            listenToDebugLines();
        },
        Release());
    m.def(
        "add_camera",
        [](uint32_t serial, uint32_t userId, uint32_t sensor, uint32_t lens, const std::string &flashFile) {
            // An empty file name is passed as a null pointer. Otherwise the pointer refers to
            // flashFile's own characters, which stay alive until the call has returned.
            zyemu_camera cfg{serial, userId, sensor, lens, flashFile.empty() ? nullptr : flashFile.c_str()};
            int id = -1;
            check(zyemu_add_camera(&cfg, &id), "zyemu_add_camera");
            return id;
        },
        py::arg("serial"), py::arg("user_id"), py::arg("sensor"), py::arg("lens"), py::arg("flash_file"), Release());
    m.def(
        "remove_camera", [](int id) { check(zyemu_remove_camera(id), "zyemu_remove_camera"); }, py::arg("camera"),
        Release());
    m.def(
        "hold_exclusive",
        [](int id, bool held) { check(zyemu_hold_exclusive(id, held ? 1 : 0), "zyemu_hold_exclusive"); },
        py::arg("camera"), py::arg("held"), Release());
    m.def(
        "list_cameras",
        [] {
            // The library fills a plain buffer, so room for 64 ids is made first and the capacity
            // is passed along with it.
            std::vector<int> ids(64);
            uint32_t count = 0;
            check(zyemu_list_cameras(ids.data(), static_cast<uint32_t>(ids.size()), &count), "zyemu_list_cameras");
            // Cuts the list to the ids reported: a count of 3 leaves three entries. A count above
            // the capacity, say 70, leaves 64, so the result never contains entries beyond the
            // buffer.
            ids.resize(count < ids.size() ? count : ids.size());
            return ids;
        },
        Release());
    m.def(
        "camera_path",
        [](int id) {
            // Zero-filled, so the text is empty if the call succeeds without writing anything. The
            // result is copied into a string before the buffer goes out of scope.
            char path[512] = {};
            check(zyemu_camera_path(id, path, sizeof path), "zyemu_camera_path");
            return std::string(path);
        },
        py::arg("camera"), Release());

    m.def(
        "set_step_mode", [](bool on) { check(zyemu_set_step_mode(on ? 1 : 0), "zyemu_set_step_mode"); }, py::arg("on"),
        Release());
    m.def(
        "advance_us", [](uint64_t us) { check(zyemu_advance_us(us), "zyemu_advance_us"); }, py::arg("us"), Release());

    m.def(
        "set_pattern_frames",
        [](int id, bool on) { check(zyemu_set_pattern_frames(id, on ? 1 : 0), "zyemu_set_pattern_frames"); },
        py::arg("camera"), py::arg("on"), Release());
    m.def(
        "trigger", [](int id) { check(zyemu_trigger(id), "zyemu_trigger"); }, py::arg("camera"), Release());
    m.def(
        "dma_status",
        [](int id) {
            // This binding has no Release() guard because it builds a dict, which needs the GIL.
            // The inner scope gives the GIL up for the library call alone; if check throws,
            // leaving that scope takes it back first.
            zyemu_dma_status s{};
            {
                py::gil_scoped_release nogil;
                check(zyemu_get_dma_status(id, &s), "zyemu_get_dma_status");
            }
            py::dict d;
            d["queued"] = s.queued;
            d["pending"] = s.pending;
            d["frames_written"] = s.frames_written;
            d["frames_cut"] = s.frames_cut;
            d["frames_faulted"] = s.frames_faulted;
            d["fifo_overflows"] = s.fifo_overflows;
            d["frames_produced"] = s.frames_produced;
            d["frames_lost"] = s.frames_lost;
            // The library reports this as an integer; the comparison makes it a Python bool,
            // unlike the counters around it.
            d["acquiring"] = s.acquiring != 0;
            d["payload_bytes"] = s.payload_bytes;
            d["frame_period_us"] = s.frame_period_us;
            return d;
        },
        py::arg("camera"));
    m.def(
        "frame_info",
        [](int id) {
            // Filled without the GIL and read with it, as in dma_status; a new field belongs below
            // the inner scope, where Python objects may be made.
            zyemu_frame_info f{};
            {
                py::gil_scoped_release nogil;
                check(zyemu_get_frame_info(id, &f), "zyemu_get_frame_info");
            }
            py::dict d;
            d["x0"] = f.x0;
            d["columns"] = f.columns;
            d["y0"] = f.y0;
            d["rows"] = f.rows;
            d["payload_bytes"] = f.payload_bytes;
            d["exposure_us"] = f.exposure_us;
            d["readout_us"] = f.readout_us;
            d["frame_period_us"] = f.frame_period_us;
            return d;
        },
        py::arg("camera"));

    m.def(
        "set_line_input",
        [](int id, uint32_t line, uint32_t level) {
            check(zyemu_set_line_input(id, line, level), "zyemu_set_line_input");
        },
        py::arg("camera"), py::arg("line"), py::arg("level"), Release());
    m.def(
        "trigger_counts",
        [](int id, uint32_t trigger) {
            uint32_t accepted = 0, dropped = 0;
            check(zyemu_get_trigger_counts(id, trigger, &accepted, &dropped), "zyemu_get_trigger_counts");
            // The pair reaches Python as a tuple (accepted, dropped), so the order is part of the
            // interface.
            return std::make_pair(accepted, dropped);
        },
        py::arg("camera"), py::arg("trigger"), Release());
    m.def(
        "set_lens",
        [](int id, uint32_t kind, uint32_t focalMin, uint32_t focalMax, uint32_t apertureMin, uint32_t apertureMax) {
            check(zyemu_set_lens(id, kind, focalMin, focalMax, apertureMin, apertureMax), "zyemu_set_lens");
        },
        py::arg("camera"), py::arg("kind"), py::arg("focal_min"), py::arg("focal_max"), py::arg("aperture_min"),
        py::arg("aperture_max"), Release());
    m.def(
        "lens_state",
        [](int id) {
            uint32_t aperture = 0, stabiliser = 0, powered = 0;
            // Focus is the one signed value here, so a negative position reaches Python as a
            // negative int.
            int32_t focus = 0;
            {
                py::gil_scoped_release nogil;
                check(zyemu_get_lens(id, &aperture, &focus, &stabiliser, &powered), "zyemu_get_lens");
            }
            py::dict d;
            d["raw_aperture"] = aperture;
            d["focus_position"] = focus;
            // Both flags come back as integers and become bools; aperture and focus are passed on
            // as raw numbers.
            d["stabiliser_active"] = stabiliser != 0;
            d["powered"] = powered != 0;
            return d;
        },
        py::arg("camera"));

    m.def(
        "set_die_temperature",
        [](int id, int32_t millicelsius) {
            check(zyemu_set_die_temperature(id, millicelsius), "zyemu_set_die_temperature");
        },
        py::arg("camera"), py::arg("millicelsius"), Release());
    m.def(
        "fpga_read",
        [](int id, uint32_t reg) {
            // The register value comes back through v, since the return code is needed for the
            // error check. Being unsigned, a value with the top bit set reaches Python as a
            // positive int.
            uint32_t v = 0;
            check(zyemu_fpga_read(id, reg, &v), "zyemu_fpga_read");
            return v;
        },
        py::arg("camera"), py::arg("reg"), Release());
    m.def(
        "fpga_write",
        [](int id, uint32_t reg, uint32_t value) { check(zyemu_fpga_write(id, reg, value), "zyemu_fpga_write"); },
        py::arg("camera"), py::arg("reg"), py::arg("value"), Release());
    m.def(
        "fail_requests",
        [](int id, uint32_t code, uint32_t after, uint32_t count) {
            check(zyemu_fail_requests(id, code, after, count), "zyemu_fail_requests");
        },
        py::arg("camera"), py::arg("code"), py::arg("after"), py::arg("count"), Release());
    m.def(
        "board_timestamp_us",
        [](int id) {
            uint64_t v = 0;
            check(zyemu_board_get_timestamp(id, &v), "zyemu_board_get_timestamp");
            return v;
        },
        py::arg("camera"), Release());

    // Keeps the GIL while it waits for the sink's lock. That cannot deadlock, because the listener
    // never waits for the GIL while holding that lock.
    m.def(
        "debug_output", [](bool toStderr, bool capture) { setDebugCopies(toStderr, capture); }, py::arg("to_stderr"),
        py::arg("capture"));
    // Hands over the captured lines and empties the list, so a second call straight afterwards
    // returns only what arrived in between.
    m.def("take_debug_lines", &takeCapturedLines);
}

}  // namespace zypy
