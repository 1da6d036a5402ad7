/* zyemu — control panel of the emulated camera machine (driver + boards).
 * One machine per process, shared by the library, tests and tools.
 * Every function returns 0 on success and a negative number on error. */
#ifndef ZYEMU_H
#define ZYEMU_H

#include <stdint.h>

#if defined(_WIN32)
#define ZYEMU_API __declspec(dllexport)
#else
#define ZYEMU_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error returns. */
#define ZYEMU_ERR_ARGUMENT (-1)  /* a null pointer or a value out of range */
#define ZYEMU_ERR_NO_CAMERA (-2) /* no camera with that id */
#define ZYEMU_ERR_FULL (-3)      /* no room for another camera */
#define ZYEMU_ERR_IO (-4)        /* the flash file could not be read or written */
#define ZYEMU_ERR_STATE (-5)     /* not possible in the camera's present state */

/* ---- Machine and cameras ---------------------------------------------- */

#define ZYEMU_SENSOR_NONE 0u
#define ZYEMU_SENSOR_CMV20000 1u
#define ZYEMU_SENSOR_4096 2u

#define ZYEMU_LENS_NONE 0u
#define ZYEMU_LENS_PRIME 1u
#define ZYEMU_LENS_ZOOM 2u

typedef struct zyemu_camera {
    uint32_t serial_number; /* as the library reports it */
    uint32_t user_id;       /* four characters, the first in the most significant byte */
    uint32_t sensor;        /* ZYEMU_SENSOR_* : the board's real sensor */
    uint32_t lens;          /* ZYEMU_LENS_* */
    const char *flash_file; /* NULL: a fresh factory flash in memory */
} zyemu_camera;

/* A clean machine: no camera, no fault, no listener. */
ZYEMU_API int zyemu_reset(void);
/* Plugs a camera in, last in enumeration order. */
ZYEMU_API int zyemu_add_camera(const zyemu_camera *cfg, int *id);
/* Unplugs it: every later request on its open device files fails. */
ZYEMU_API int zyemu_remove_camera(int id);
/* Another process holds (held != 0) or releases the device file without sharing. */
ZYEMU_API int zyemu_hold_exclusive(int id, int held);
/* Fills ids with up to max plugged camera ids in enumeration order. */
ZYEMU_API int zyemu_list_cameras(int *ids, uint32_t max, uint32_t *count);

/* ---- Back door: registers and flash, without side effects -------------- */

ZYEMU_API int zyemu_fpga_read(int id, uint32_t reg, uint32_t *value);
ZYEMU_API int zyemu_fpga_write(int id, uint32_t reg, uint32_t value);
/* Raw bytes in flash address order. */
ZYEMU_API int zyemu_flash_read(int id, uint32_t addr, void *buf, uint32_t len);
ZYEMU_API int zyemu_flash_write(int id, uint32_t addr, const void *buf, uint32_t len);

/* ---- Faults and inspection ---------------------------------------------- */

/* The count requests with that code (0: any code) after the next `after` ones fail. */
ZYEMU_API int zyemu_fail_requests(int id, uint32_t code, uint32_t after, uint32_t count);

typedef struct zyemu_access {
    uint32_t reg;
    uint32_t value;
    uint32_t is_write;
} zyemu_access;
/* The register accesses of that camera since the last call, in order. */
ZYEMU_API int zyemu_trace(int id, zyemu_access *out, uint32_t max, uint32_t *count);

/* Receives every line written to the debugger output channel (fn NULL detaches). */
ZYEMU_API int zyemu_set_debug_listener(void (*fn)(void *ctx, const char *line), void *ctx);

/* Malformed requests and accesses the driver and board refused or counted. */
typedef struct zyemu_counters {
    uint32_t refused_requests;
    uint32_t unknown_registers;
    uint32_t dma_faults;
    uint32_t protocol_errors;
    uint32_t ignored_writes; /* writes to read-only registers */
} zyemu_counters;
ZYEMU_API int zyemu_get_counters(int id, zyemu_counters *out);

/* The device path of a camera as the enumeration reports it (NUL-terminated). */
ZYEMU_API int zyemu_camera_path(int id, char *path, uint32_t size);

/* ---- Time --------------------------------------------------------------- */

/* step != 0: board time advances only through zyemu_advance_us (deterministic tests). */
ZYEMU_API int zyemu_set_step_mode(int step);
ZYEMU_API int zyemu_advance_us(uint64_t us);

/* ---- DMA engine --------------------------------------------------------- */

/* Writes count frames into the queued buffers (one per buffer, in queue order)
 * and raises their completions. */
ZYEMU_API int zyemu_deliver_frames(int id, uint32_t count);

/* ---- Board: sensor engine, flash, board registers, acquisition ---------- */

/* ---- Clock synthesiser and sensor models -------------------------------- */

/* The clock synthesiser as the board runs it (see emulator/README.md). */
typedef struct zyemu_clock {
    uint32_t locked;           /* the outputs run */
    uint32_t valid;            /* the last setting released from reconfiguration is valid */
    uint32_t reconfigurations; /* releases since power-on */
    uint32_t D;                /* input divider */
    double M;                  /* feedback multiplier with its fraction */
    double vco_mhz;
    double divider[7];         /* output dividers; 0 for an output that is off */
    double output_mhz[7];      /* 0: LVDS, 1: input-delay reference, 2: sensor master clock; 0 unlocked or off */
} zyemu_clock;
ZYEMU_API int zyemu_get_clock(int id, zyemu_clock *out);

#define ZYEMU_CLOCK_STUCK_BUSY 1u /* the reconfiguration port never finishes a word */
#define ZYEMU_CLOCK_NEVER_LOCK 2u /* the synthesiser never locks */
/* Sets the clock faults (a combination of the bits above; 0 clears them). */
ZYEMU_API int zyemu_set_clock_fault(int id, uint32_t fault);

/* ---- I/O unit and lens -------------------------------------------------- */

ZYEMU_API int zyemu_set_line_input(int id, uint32_t line, uint32_t level);
ZYEMU_API int zyemu_set_lens(int id, uint32_t kind, uint32_t focal_min, uint32_t focal_max,
                             uint32_t raw_aperture_min, uint32_t raw_aperture_max);
ZYEMU_API int zyemu_get_lens(int id, uint32_t *raw_aperture, int32_t *focus_position,
                             uint32_t *stabiliser_active, uint32_t *powered);

#ifdef __cplusplus
}
#endif

#endif
