"""zyapi: zyApi cameras from Python, frames as numpy arrays."""

from ._errors import Error, EmulatorError
from . import emulator

__all__ = ["Error", "EmulatorError", "emulator"]
