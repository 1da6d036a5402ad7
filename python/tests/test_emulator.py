import pytest

import zyapi
from zyapi import emulator


@pytest.fixture(autouse=True)
def clean_machine():
    emulator.reset()
    yield
    emulator.reset()


def test_cameras_plug_in_enumeration_order_and_unplug():
    a = emulator.add_camera(serial=0x1A28, user_id="CAM0")
    b = emulator.add_camera(serial=0x00101A26, user_id="CAM1", sensor="4096", lens="zoom")
    assert emulator.cameras() == [a, b]
    assert emulator.camera_path(b).startswith("\\\\?\\pci#zycam#")
    emulator.remove_camera(a)
    assert emulator.cameras() == [b]
    with pytest.raises(zyapi.EmulatorError) as e:
        emulator.remove_camera(a)
    assert e.value.name == "ZYEMU_ERR_NO_CAMERA" and e.value.code == -2


@pytest.mark.parametrize("kwargs, message", [
    ({"sensor": "cmv3"}, "sensor"),
    ({"lens": 7}, "lens"),
    ({"user_id": "TOOLONG"}, "four characters"),
])
def test_bad_camera_configurations_are_refused(kwargs, message):
    with pytest.raises(ValueError, match=message):
        emulator.add_camera(**kwargs)
    assert emulator.cameras() == []


def test_wrong_argument_types_raise_type_error():
    cam = emulator.add_camera()
    with pytest.raises(TypeError):
        emulator.advance_us("ten")
    with pytest.raises(TypeError):
        emulator.set_line_input(cam, -1, 1)
    with pytest.raises(TypeError):
        emulator.fpga_read(cam, 2 ** 40)


def test_step_mode_moves_board_time_only_when_told():
    cam = emulator.add_camera()
    with pytest.raises(zyapi.EmulatorError) as e:
        emulator.advance_us(10)
    assert e.value.name == "ZYEMU_ERR_STATE"
    emulator.set_step_mode(True)
    t0 = emulator.board_timestamp_us(cam)
    assert emulator.board_timestamp_us(cam) == t0
    emulator.advance_us(2500)
    assert emulator.board_timestamp_us(cam) == t0 + 2500


def test_line_inputs_are_checked():
    cam = emulator.add_camera()
    emulator.set_line_input(cam, 11, 1)
    with pytest.raises(zyapi.EmulatorError) as e:
        emulator.set_line_input(cam, 12, 1)
    assert e.value.name == "ZYEMU_ERR_ARGUMENT"


def test_lens_is_replaced_at_rest():
    cam = emulator.add_camera(lens="none")
    emulator.set_lens(cam, "prime", focal_min=50, focal_max=50, aperture_min=10, aperture_max=200)
    state = emulator.lens_state(cam)
    assert set(state) == {"raw_aperture", "focus_position", "stabiliser_active", "powered"}
    assert state["stabiliser_active"] is False


def test_sensor_frame_info_and_dma_status():
    cam = emulator.add_camera()
    info = emulator.frame_info(cam)
    assert info["columns"] > 0 and info["rows"] > 0
    assert info["payload_bytes"] == info["columns"] * info["rows"] * 3 // 2
    status = emulator.dma_status(cam)
    assert status["acquiring"] is False and status["frames_lost"] == 0
