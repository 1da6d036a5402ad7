import pytest

from zyapi import emulator

SERIAL = 0x00001A28
SERIAL_4096 = 0x00101A26


@pytest.fixture
def machine():
    """A clean machine with a CMV20000 camera (CAM0) and a 4096-column one with a zoom lens (CAM1)."""
    emulator.reset()
    ids = [emulator.add_camera(serial=SERIAL, user_id="CAM0"),
           emulator.add_camera(serial=SERIAL_4096, user_id="CAM1", sensor="4096", lens="zoom")]
    yield ids
    emulator.reset()


@pytest.fixture
def cam(machine):
    """Camera 0, open, with a 640 x 480 window and a short exposure."""
    import zyapi
    with zyapi.open(0) as c:
        c.set(width=640, height=480, exposure=2000)
        yield c
