"""Cameras: enumeration, open, parameters, flash files, user sets, lens."""

from __future__ import annotations

import collections.abc
import os
import tempfile
import threading
import weakref
from typing import TYPE_CHECKING

from . import _zyapi
from ._errors import Busy, Error
from ._stream import Stream, Acquisition
from . import _catalogue
from ._catalogue import parameters as _parameters

if TYPE_CHECKING:
    from collections.abc import Callable

    from ._zyapi import Frame

_BY_INDEX, _BY_SERIAL, _BY_USER_ID = 0, 1, 2
_builtin_open = open


def cameras() -> list[tuple[int, int, str, str]]:
    """The cameras found, as (index, serial number, user ID, path) tuples."""
    return [tuple(c) for c in _zyapi.cameras()]


def open(index: int | None = None, *, serial: int | None = None, user_id: str | int | None = None) -> Camera:
    """Opens a camera by index (default 0), serial number or user ID; use it in a `with` block."""
    given = [v is not None for v in (index, serial, user_id)]
    if sum(given) > 1:
        raise TypeError("open() takes one of index, serial= and user_id=")
    if serial is not None:
        key, by = _number(serial, "serial"), _BY_SERIAL
    elif user_id is not None:
        key, by = _user_id_number(user_id), _BY_USER_ID
    else:
        key, by = _number(0 if index is None else index, "index"), _BY_INDEX
    try:
        device = _zyapi.Device(key, by)
    except Busy as e:
        holders = _holders()
        if not holders:
            raise
        raise Busy(e.status, e.name, f"{e.sentence}; this program holds cameras open ({', '.join(holders)}): "
                   "close the one asked for, or drop it and its streams", e.call) from None
    _opened.add(device)
    return Camera(device)


_opened = weakref.WeakSet()  # the devices this program opened, while something refers to them


def _holders():
    """The cameras this program holds open, as text: the refusal names no holder, one may be it."""
    return [f"serial {d.serial_number:08X}" for d in list(_opened) if not d.closed]


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{what} {value} does not fit 32 bits")
    return value


def _user_id_number(user_id):
    if isinstance(user_id, int) and not isinstance(user_id, bool):
        return _number(user_id, "user_id")
    if not isinstance(user_id, str):
        raise TypeError(f"user_id must be a str or an int, not {type(user_id).__name__}")
    data = user_id.encode("ascii", "strict")
    if not 1 <= len(data) <= 4:
        raise ValueError(f"a user ID has one to four characters, not {user_id!r}")
    return int.from_bytes(data.ljust(4, b"\0"), "big")


class Camera(collections.abc.Mapping):
    """An open camera. cam["exposure"] reads and cam["exposure"] = 2000 writes a parameter;
    dict(cam) is a snapshot of every parameter that reads in the present state."""

    def __init__(self, device):
        self._device = device
        selection = threading.Lock()  # flash file and user set selections are the camera's, not the call's
        self.files = Files(device, selection)
        self.user_sets = UserSets(device, selection)
        self.lens = Lens(device)  # the device, not the camera: no cycle, so the last reference closes it

    # -- lifetime
    def close(self) -> None:
        """Ends every stream of the camera and closes it; later calls raise zyapi.Error."""
        self._device.close()

    @property
    def closed(self) -> bool:
        return self._device.closed

    def __enter__(self) -> Camera:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._device.closed:
            return "<zyapi.Camera closed>"
        return f"<zyapi.Camera {self._device.serial_number:08X} {self._device.user_id!r}>"

    # -- identity
    @property
    def serial_number(self) -> int:
        return self._device.serial_number

    @property
    def user_id(self) -> str:
        return self._device.user_id

    # -- parameters
    @property
    def parameters(self):
        """The parameter catalogue as this camera allows it: name (library or standard) -> an entry with
        every zyapi.Parameter field and .min, .max, .inc now."""
        return _catalogue.CameraParameters(self._device)

    def __getitem__(self, name: str) -> int | float | str:
        _check_name(name)
        library_name, scale = _catalogue.resolve(name)
        value = self._device.get(library_name)
        return value if scale == 1 else value * scale

    def __setitem__(self, name: str, value: int | float | str) -> None:
        _check_name(name)
        library_name, scale = _catalogue.resolve(name)
        if scale != 1 and isinstance(value, (int, float)) and not isinstance(value, bool):
            value = value / scale
            if _parameters[library_name].type is int:
                value = round(value)
        try:
            self._device.set(library_name, value)
        except Error as e:
            accepted = _zyapi.accepted(self._device, name) if e.status in (11, 12, 38, 101) else ""
            if accepted:
                e.accepted = accepted
                e.args = (f"{e.args[0]}; {accepted}",)
            raise

    def save_settings(self, path: str | os.PathLike) -> None:
        """Writes every setting into a JSON file on the host (zycam settings save)."""
        _zyapi.save_settings(self._device, str(path))

    def load_settings(self, path: str | os.PathLike) -> None:
        """Applies a settings file; zyapi.SettingsError names the entry's line and leaves the camera as it was."""
        _zyapi.load_settings(self._device, str(path))

    def set(self, **values: int | float | str) -> None:
        """Writes several parameters in the order given: cam.set(width=640, height=480)."""
        for name, value in values.items():
            self[name] = value

    def __iter__(self):
        return iter(self.snapshot())

    def __len__(self):
        return len(self.snapshot())

    def snapshot(self) -> dict[str, int | float | str]:
        """Every readable parameter that reads in the present state, by name."""
        values = {}
        for name, info in self.parameters.items():
            if info.readable:
                try:
                    values[name] = self._device.get(name)
                except Error:
                    pass
        return values

    # -- streaming
    def stream(self, count: int | None = None, buffers: int = 8, timeout: float | None = 1.0,
               arrays: int = 0) -> Stream:
        """Streams frames: iterate it, best in a `with` block. count: frames wanted (None: no end);
        timeout: seconds a frame may take (None: no limit), zyapi.Error 10 after it; arrays: frame.array
        unpacks into a pool of that many arrays, each taken again once nothing else refers to it."""
        return Stream(self._device, count, buffers, timeout, arrays)

    def grab(self, timeout: float | None = 1.0) -> Frame:
        """One frame, with its pixels already taken out (frame.array and frame.raw stay usable)."""
        with self.stream(count=1, buffers=1, timeout=timeout) as s:
            frame = next(iter(s))
            frame.keep()
        return frame

    def on_frame(self, callback: Callable[[Frame], object], count: int | None = None, buffers: int = 8,
                 timeout: float | None = None) -> Acquisition:
        """Calls callback(frame) for each frame on a thread of the package; returns the running
        Acquisition (stop(), wait(), frames, error). The frame is valid during the call only."""
        return Acquisition(self.stream(count, buffers, timeout), callback)


def _check_name(name):
    if not isinstance(name, str):
        raise TypeError(f"a parameter name is a str, not {type(name).__name__}")
    if "\0" in name:
        raise ValueError("a parameter name holds no NUL character")


class Files:
    """Flash files by id: cam.files[4].read(), cam.files[4].write(data, key=None)."""

    def __init__(self, device, selection):
        self._device = device
        self._selection = selection

    def __getitem__(self, file_id):
        return FlashFile(self._device, self._selection, _number(file_id, "file id"))


class FlashFile:
    """The library moves flash files to and from host files: a private temporary one here."""

    def __init__(self, device, selection, file_id):
        self._device = device
        self._selection = selection
        self.id = file_id

    def _select(self, key):
        self._device.set("nvmem_file_selector", self.id)
        if key is not None:
            self._device.set("nvmem_file_unlock_key", _number(key, "key"))

    def read(self, key: int | None = None) -> bytes:
        """The whole file as bytes."""
        with tempfile.TemporaryDirectory(prefix="zyapi-") as d:
            path = os.path.join(d, "file")
            with self._selection:
                self._select(key)
                self._device.set("nvmem_file_read_name", path)
            if not os.path.exists(path):
                return b""
            with _builtin_open(path, "rb") as f:
                return f.read()

    def write(self, data: bytes | bytearray | memoryview, key: int | None = None) -> None:
        """Replaces the file's contents with data (bytes-like); key unlocks a protected file."""
        if isinstance(data, str) or data is None:
            raise TypeError("flash file data is bytes-like, not " + type(data).__name__)
        data = memoryview(data).tobytes()
        with tempfile.TemporaryDirectory(prefix="zyapi-") as d:
            path = os.path.join(d, "file")
            with _builtin_open(path, "wb") as f:
                f.write(data)
            with self._selection:
                self._select(key)
                self._device.set("nvmem_file_write_name", path)
        _keep_flash()

    def __repr__(self):
        return f"<zyapi.FlashFile {self.id}>"


def _keep_flash():
    # A write the emulated camera's flash file cannot keep is an error of the write that made it.
    _zyapi.emulator.save_flash()


class UserSets:
    """User sets 0..3 in the camera's flash."""

    def __init__(self, device, selection):
        self._device = device
        self._selection = selection

    def _run(self, index, command):
        index = _number(index, "user set")
        with self._selection:
            self._device.set("user_set_selector", index)
            self._device.set(command, 0)

    def load(self, index: int) -> None:
        """Applies user set `index` to the camera."""
        self._run(index, "user_set_load")

    def save(self, index: int) -> None:
        """Stores the present values of the user set features as user set `index` (the library's
        user_set_save refuses; the client layer writes the set's flash file)."""
        index = _number(index, "user set")
        if index > 3:
            raise ValueError("user sets are 0 to 3")
        with self._selection:
            _zyapi.save_user_set(self._device, index)
        _keep_flash()


class Lens:
    """The lens on the camera's lens port: enable() first."""

    _STATUS = ("lc_enable", "lc_is_prime", "lc_is_zoom", "lc_focal_length_min ", "lc_focal_length_max",
               "lc_fstop_min_val", "lc_fstop_max_val", "lc_fstop_val", "lc_fstop_min_count",
               "lc_fstop_max_count", "lc_fstop_count", "lc_focus_status", "lc_focus_bound", "lc_is_state")

    def __init__(self, device):
        self._device = device

    def enable(self, on: bool = True) -> None:
        """Identifies the lens (zyapi.Error 114 when none answers)."""
        self._device.set("lc_enable", 1 if on else 0)

    @property
    def enabled(self) -> bool:
        return bool(self._device.get("lc_enable"))

    @property
    def fstop(self):
        return self._device.get("lc_fstop_val")

    @fstop.setter
    def fstop(self, value):
        self._device.set("lc_fstop_val", float(value))

    def open_iris(self):
        self._device.set("lc_fstop_open", 0)

    def close_iris(self):
        self._device.set("lc_fstop_close", 0)

    def move_focus(self, steps: int) -> None:
        """Moves the focus by steps (negative: towards macro)."""
        if isinstance(steps, bool) or not isinstance(steps, int):
            raise TypeError("focus steps are an int")
        if not -32768 <= steps <= 32767:
            raise ValueError("focus steps must fit 16 bits")
        self._device.set("lc__move_focus", steps)

    def focus_infinity(self):
        self._device.set("lc_focus_infinity", 0)

    def focus_macro(self):
        self._device.set("lc_focus_macro", 0)

    def status(self) -> dict[str, int | float | str]:
        """Every lens parameter that reads now, by name."""
        values = {}
        for name in self._STATUS:
            try:
                values[name.strip()] = self._device.get(name)
            except Error:
                pass
        return values
