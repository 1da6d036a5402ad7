/* zyemu — control panel of the emulated camera machine (driver + boards).
 * One machine per process, shared by the library, tests and tools.
 * Every function returns 0 on success and a negative number on error. */
#ifndef ZYEMU_H
#define ZYEMU_H

#include <stdint.h>

#if defined(_WIN32) && defined(ZYEMU_BUILD)
#define ZYEMU_API __declspec(dllexport)
#elif defined(_WIN32)
#define ZYEMU_API __declspec(dllimport)
#else
#define ZYEMU_API __attribute__((visibility("default")))
#endif

/* The structs keep their natural layout whatever packing the caller's code has set. */
#if defined(_WIN32) || defined(__GNUC__)
#define ZYEMU_PACK_NATURAL 1
#pragma pack(push, 8)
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

/* Writes every changed flash image to its file now (the machine does so by itself after 100 ms
 * without a change, and at the process's end). ZYEMU_ERR_IO when one could not be written, with
 * the reason on standard error: that file keeps the image saved before, and the save is tried
 * again later. A tool calls it before it reports a write to the flash as done. */
ZYEMU_API int zyemu_save_flash(void);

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

/* The accesses the board refused since the last call, oldest first (the last
   256 are kept): the register, the value, and the refusing block's words. The
   same text goes to the debugger output channel as each one happens. */
typedef struct zyemu_refusal {
    uint32_t reg;
    uint32_t value;
    uint32_t is_write;
    char words[96];
} zyemu_refusal;
ZYEMU_API int zyemu_refusals(int id, zyemu_refusal *out, uint32_t max, uint32_t *count);

/* The device path of a camera as the enumeration reports it (NUL-terminated). */
ZYEMU_API int zyemu_camera_path(int id, char *path, uint32_t size);

/* ---- Time --------------------------------------------------------------- */

/* step != 0: board time advances only through zyemu_advance_us (deterministic tests). */
ZYEMU_API int zyemu_set_step_mode(int step);
ZYEMU_API int zyemu_advance_us(uint64_t us);

/* ---- DMA engine --------------------------------------------------------- */

/* Writes count frames into the queued buffers (one per buffer, in queue order)
 * and raises their completions. ZYEMU_ERR_STATE when fewer buffers were queued
 * (those there were are filled). */
ZYEMU_API int zyemu_deliver_frames(int id, uint32_t count);

/* The frames zyemu_deliver_frames writes: the 128-byte header, then
 * payload_bytes (0: the sensor's frame size) with payload byte p equal to
 * (seed + p + (p >> 8) + (p >> 16)) mod 256. */
ZYEMU_API int zyemu_set_test_frame(int id, uint32_t payload_bytes, uint32_t seed);

/* on != 0: acquisition takes its frames from the built-in pattern source
 * (256 x 64 pixels of 8 bits, 30 frames per second, the payload pattern above
 * with the frame number as seed) instead of the sensor model; for fast tests. */
ZYEMU_API int zyemu_set_pattern_frames(int id, int on);

typedef struct zyemu_dma_status {
    uint32_t queued;          /* buffers waiting for a frame */
    uint32_t pending;         /* completions waiting in the FIFO (register 37 bits 7..16) */
    uint32_t frames_written;  /* frames that landed whole */
    uint32_t frames_cut;      /* frames larger than their buffer (completion bit 26) */
    uint32_t frames_faulted;  /* frames abandoned on a bus address outside the table */
    uint32_t fifo_overflows;  /* completions lost to a full FIFO (register 37 bit 17) */
    uint32_t bad_pushes;      /* malformed queue words, also counted as protocol errors */
    uint32_t bus_mappings;    /* entries of the bus translation table */
    uint32_t frames_produced; /* frames made by acquisition and test delivery */
    uint32_t frames_lost;     /* frames that found no queued buffer (register 42) */
    uint32_t acquiring;       /* 1 while acquisition runs */
    uint32_t payload_bytes;   /* payload of the frames acquisition produces now */
    uint64_t frame_period_us; /* time between them */
    uint32_t freed_memory;    /* bus accesses refused because the application had freed the memory
                                 behind a locked buffer (seen only in AddressSanitizer builds) */
} zyemu_dma_status;
ZYEMU_API int zyemu_get_dma_status(int id, zyemu_dma_status *out);

typedef struct zyemu_descriptor {
    uint64_t piece;  /* bus address of the piece */
    uint32_t length; /* bytes */
    uint64_t next;   /* bus address of the next descriptor; 1 ends the chain */
} zyemu_descriptor;
/* Reads a descriptor chain over the bus as the DMA engine does, up to max
 * descriptors; stops at the end mark or an address outside the table. */
ZYEMU_API int zyemu_dma_chain(int id, uint64_t chain, zyemu_descriptor *out, uint32_t max, uint32_t *count);

/* Acquisition fault switches: stuck_stop keeps the stop-pending bits of
 * register 7 set; stuck_active keeps bit 11 set after a forced stop. */
ZYEMU_API int zyemu_set_acquisition_faults(int id, int stuck_stop, int stuck_active);
/* One accepted trigger straight into acquisition, as the trigger unit gives it:
 * a burst of frames (register 41, 0 taken as 1) while acquisition runs. */
ZYEMU_API int zyemu_trigger(int id);

/* ---- Board: sensor engine, flash, board registers, acquisition ---------- */

/* Flash engine (registers 31, 32). Busy phases are counted in accesses, not time:
 * engine_polls reads of register 31 show bit 31 after each command (default 0);
 * program_reads and erase_reads status reads show busy after a program and an
 * erase (defaults 1 and 2). */
ZYEMU_API int zyemu_flash_set_busy(int id, uint32_t engine_polls, uint32_t program_reads, uint32_t erase_reads);
#define ZYEMU_FLASH_ENGINE 1u /* register 31 bit 31 */
#define ZYEMU_FLASH_STATUS 2u /* the status register's busy bit */
/* stuck != 0: that busy bit stays set until released. */
ZYEMU_API int zyemu_flash_stuck(int id, uint32_t which, int stuck);
#define ZYEMU_FLASH_PROGRAM 1u
#define ZYEMU_FLASH_ERASE 2u
/* Of the program (or erase) commands, the next `after` work and the `count` after
 * them fail: the flash stays as it was and the status reads 0x40 (program) or
 * 0x20 (erase) until the next program or erase command. */
ZYEMU_API int zyemu_flash_fail(int id, uint32_t op, uint32_t after, uint32_t count);

/* Board registers. The firmware version (11) and the raw board temperature (33)
 * are set with zyemu_fpga_write. */
ZYEMU_API int zyemu_board_set_device_id(int id, uint64_t device_id);
/* User metadata entry 0..1023 as the library last wrote it (registers 44, 45). */
ZYEMU_API int zyemu_board_get_metadata(int id, uint32_t entry, uint32_t *value);
/* The free-running timestamp (registers 34, 35): board time in microseconds. */
ZYEMU_API int zyemu_board_get_timestamp(int id, uint64_t *value);

/* Two-wire engine (register 14) with one device, a 256-byte memory at address 0x50. */
#define ZYEMU_TWO_WIRE_DEVICE 0x50u
ZYEMU_API int zyemu_two_wire_read(int id, uint32_t offset, uint8_t *value);
ZYEMU_API int zyemu_two_wire_write(int id, uint32_t offset, uint8_t value);
/* polls reads show busy after each command (default 1); stuck != 0: busy for good. */
ZYEMU_API int zyemu_two_wire_set_busy(int id, uint32_t polls, int stuck);

/* ---- Clock synthesiser and sensor models -------------------------------- */

/* The clock synthesiser as the board runs it (see emulator/README.md). */
typedef struct zyemu_clock {
    uint32_t locked;           /* the outputs run */
    uint32_t valid;            /* the last setting released from reconfiguration is valid */
    uint32_t reconfigurations; /* releases since power-on */
    uint32_t D;                /* input divider */
    double M;                  /* feedback multiplier with its fraction */
    double vco_mhz;
    double divider[7];    /* output dividers; 0 for an output that is off */
    double output_mhz[7]; /* 0: LVDS, 1: input-delay reference, 2: sensor master clock; 0 unlocked or off */
} zyemu_clock;
ZYEMU_API int zyemu_get_clock(int id, zyemu_clock *out);

#define ZYEMU_CLOCK_STUCK_BUSY 1u /* the reconfiguration port never finishes a word */
#define ZYEMU_CLOCK_NEVER_LOCK 2u /* the synthesiser never locks */
/* Sets the clock faults (a combination of the bits above; 0 clears them). */
ZYEMU_API int zyemu_set_clock_fault(int id, uint32_t fault);

/* Sensor models: the register engine (16), sensor control and training
 * (17, 18, 19) and the readout ranges (29). */
#define ZYEMU_SENSOR_BUSY_STUCK 0xFFFFFFFFu /* register 16 never finishes a command */
#define ZYEMU_TRAINING_NEVER 0xFFFFFFFFu    /* no training request ever succeeds */

/* The sensor's 128 registers, without side effects (101 and 102 read the die). */
ZYEMU_API int zyemu_sensor_read(int id, uint32_t reg, uint32_t *value);
ZYEMU_API int zyemu_sensor_write(int id, uint32_t reg, uint32_t value);
/* Reads of register 16 that show busy after each command (power-on: 2). */
ZYEMU_API int zyemu_set_sensor_busy_polls(int id, uint32_t polls);
/* Training requests that fail although everything is right, before one succeeds. */
ZYEMU_API int zyemu_set_training_failures(int id, uint32_t attempts);
/* Die temperature in thousandths of a degree Celsius (power-on: 40000). */
ZYEMU_API int zyemu_set_die_temperature(int id, int32_t millicelsius);

typedef struct zyemu_sensor_status {
    uint32_t commands;          /* register 16 commands taken since power-on */
    uint32_t training_requests; /* training pulses since power-on */
    uint32_t released;          /* 1: out of reset */
    uint32_t trained;           /* 1: the link is trained */
} zyemu_sensor_status;
ZYEMU_API int zyemu_get_sensor_status(int id, zyemu_sensor_status *out);

/* The frame the sensor would send now: window, payload and timing. */
typedef struct zyemu_frame_info {
    uint32_t x0, columns, y0, rows;
    uint32_t payload_bytes; /* 12-bit pixels, two in three bytes */
    uint32_t exposure_us;   /* from registers 32, 33 and 82 at the present clock */
    uint32_t readout_us;
    uint64_t frame_period_us; /* exposure + readout */
} zyemu_frame_info;
ZYEMU_API int zyemu_get_frame_info(int id, zyemu_frame_info *out);
/* set 0 or 1, block 0..7: the readout word range last written to register 29. */
ZYEMU_API int zyemu_get_readout_range(int id, uint32_t set, uint32_t block, uint32_t *first, uint32_t *last);
/* Writes the payload of frame number `frame` (size bytes; the rest of a
 * shorter payload is zero). */
ZYEMU_API int zyemu_render_frame(int id, uint32_t frame, void *buf, uint32_t size);

/* ---- I/O unit and lens -------------------------------------------------- */

/* Drives input line 0..11 to level 0 or 1 (seen by lines in mode 0). */
ZYEMU_API int zyemu_set_line_input(int id, uint32_t line, uint32_t level);
/* Triggers of trigger 0..12 since power-on: accepted ones (each asks
 * acquisition for a frame) and ones that overlap 0 refused. */
ZYEMU_API int zyemu_get_trigger_counts(int id, uint32_t trigger, uint32_t *accepted, uint32_t *dropped);
/* Replaces the camera's lens (kind ZYEMU_LENS_*) by one at rest with these
 * focal lengths (0..65535) and raw aperture range (0..255). */
ZYEMU_API int zyemu_set_lens(int id, uint32_t kind, uint32_t focal_min, uint32_t focal_max, uint32_t raw_aperture_min,
                             uint32_t raw_aperture_max);
/* The lens's own state: raw aperture value, focus position (0 macro .. 1000
 * infinity), stabiliser, and whether the lens port is powered. */
ZYEMU_API int zyemu_get_lens(int id, uint32_t *raw_aperture, int32_t *focus_position, uint32_t *stabiliser_active,
                             uint32_t *powered);

#ifdef __cplusplus
}
#endif

#if defined(ZYEMU_PACK_NATURAL)
#undef ZYEMU_PACK_NATURAL
#pragma pack(pop)
#endif

#endif
