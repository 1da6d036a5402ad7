"""zyapi: zyApi cameras from Python, frames as numpy arrays.

    import zyapi
    with zyapi.open(0) as cam:
        cam["exposure"] = 2000
        for frame in cam.stream(count=10):
            print(frame.number, frame.array.mean())
"""

from ._errors import Error, Timeout, Busy, BadArgument, NotSupported, DeviceGone, EmulatorError
from . import emulator
from ._zyapi import Frame, status_name, status_sentence, __version__
from ._catalogue import Parameter, SettingsError, parameters
from ._camera import Camera, FlashFile, cameras, open
from ._stream import Acquisition, Stream

__all__ = ["__version__", "Error", "Timeout", "Busy", "BadArgument", "NotSupported", "DeviceGone", "EmulatorError",
           "emulator", "Frame", "Parameter", "SettingsError", "parameters", "status_name", "status_sentence", "Camera", "FlashFile",
           "cameras", "open", "Acquisition", "Stream"]
