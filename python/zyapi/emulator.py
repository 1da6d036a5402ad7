"""The emulated camera machine: plug cameras in, drive time, inputs and lenses.

There is one machine per process. Configure it before the first camera is
enumerated or opened (``reset()`` first for a machine without the default camera).
"""

from . import _zyapi
from ._errors import EmulatorError

_emu = _zyapi.emulator

SENSORS = {"none": 0, "cmv20000": 1, "4096": 2}
LENSES = {"none": 0, "prime": 1, "zoom": 2}


def _choice(table, value, what):
    if isinstance(value, str):
        try:
            return table[value.lower()]
        except KeyError:
            raise ValueError(f"{what} must be one of {', '.join(table)}, not {value!r}") from None
    if isinstance(value, int) and value in table.values():
        return value
    raise ValueError(f"{what} must be one of {', '.join(table)}, not {value!r}")


def user_id_number(user_id):
    """Four characters (or fewer) as the 32-bit user ID, the first in the most significant byte."""
    if isinstance(user_id, int):
        if not 0 <= user_id <= 0xFFFFFFFF:
            raise ValueError("a user ID number has 32 bits")
        return user_id
    data = user_id.encode("ascii") if isinstance(user_id, str) else bytes(user_id)
    if len(data) > 4:
        raise ValueError(f"a user ID has at most four characters, not {user_id!r}")
    return int.from_bytes(data.ljust(4, b"\0"), "big")


def save_flash():
    """Saves the cameras' changed flash images now (with ZYEMU_FLASH_DIR); EmulatorError
    (ZYEMU_ERR_IO) when one cannot be written, the file keeping what was saved before."""
    _emu.save_flash()


def reset():
    """A clean machine: no camera, no fault, real time."""
    _emu.reset()


def add_camera(serial=0x00001A28, user_id="CAM0", sensor="cmv20000", lens="none", flash_file=None):
    """Plugs a camera in, last in enumeration order; returns its emulator id.
    flash_file: a host file that keeps the camera's flash (None: a fresh factory flash)."""
    return _emu.add_camera(serial, user_id_number(user_id), _choice(SENSORS, sensor, "sensor"),
                           _choice(LENSES, lens, "lens"), "" if flash_file is None else str(flash_file))


def remove_camera(camera):
    _emu.remove_camera(camera)


def hold_exclusive(camera, held=True):
    """Another process holds the device (or lets it go)."""
    _emu.hold_exclusive(camera, held)


def cameras():
    """Emulator ids of the plugged cameras, in enumeration order."""
    return _emu.list_cameras()


def camera_path(camera):
    return _emu.camera_path(camera)


def set_step_mode(on=True):
    """On: board time moves only through advance_us (frames come as fast as time is moved)."""
    _emu.set_step_mode(on)


def advance_us(us):
    _emu.advance_us(us)


def set_pattern_frames(camera, on=True):
    """On: acquisition gives small 8-bit pattern frames (256 x 64, 30 per second)."""
    _emu.set_pattern_frames(camera, on)


def trigger(camera):
    _emu.trigger(camera)


def trigger_counts(camera, trigger):
    """(accepted, dropped) triggers of trigger unit 0..12."""
    return _emu.trigger_counts(camera, trigger)


def dma_status(camera):
    return _emu.dma_status(camera)


def frame_info(camera):
    """The frame the sensor would send now: window, payload size and timing."""
    return _emu.frame_info(camera)


def set_line_input(camera, line, level):
    """Drives input line 0..11 to 0 or 1."""
    _emu.set_line_input(camera, line, 1 if level else 0)


def set_lens(camera, kind="zoom", focal_min=18, focal_max=55, aperture_min=20, aperture_max=220):
    """Puts a lens at rest on the camera's lens port."""
    _emu.set_lens(camera, _choice(LENSES, kind, "lens"), focal_min, focal_max, aperture_min, aperture_max)


def lens_state(camera):
    """The lens's own state: raw_aperture, focus_position, stabiliser_active, powered."""
    return _emu.lens_state(camera)


def set_die_temperature(camera, celsius):
    _emu.set_die_temperature(camera, int(round(celsius * 1000)))


def fpga_read(camera, reg):
    return _emu.fpga_read(camera, reg)


def fpga_write(camera, reg, value):
    _emu.fpga_write(camera, reg, value)


def fail_requests(camera, count=1, after=0, code=0):
    """The `count` driver requests (with that code, 0: any) after the next `after` ones fail."""
    _emu.fail_requests(camera, code, after, count)


def board_timestamp_us(camera):
    return _emu.board_timestamp_us(camera)


def debug_output(stderr=False, capture=False):
    """Where copies of the library's diagnostic lines go besides the "zyapi" logger: standard
    error, a list kept for take_debug_lines(), both or (the default) neither."""
    _emu.debug_output(bool(stderr), bool(capture))


def take_debug_lines():
    """The diagnostic lines captured since the last call."""
    return _emu.take_debug_lines()


__all__ = ["EmulatorError", "reset", "add_camera", "remove_camera", "hold_exclusive", "cameras", "camera_path",
           "set_step_mode", "advance_us", "set_pattern_frames", "trigger", "trigger_counts", "dma_status",
           "frame_info", "set_line_input", "set_lens", "lens_state", "set_die_temperature", "fpga_read",
           "fpga_write", "fail_requests", "board_timestamp_us", "debug_output", "take_debug_lines",
           "user_id_number"]
