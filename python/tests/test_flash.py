import os
import subprocess
import sys
import textwrap

import pytest

import zyapi
from zyapi import emulator


def test_a_flash_file_written_reads_back(cam):
    data = bytes(range(256)) * 40 + b"end"
    cam.files[4].write(data)
    assert cam.files[4].read() == data
    cam.files[4].write(bytearray(b"short"))
    assert cam.files[4].read() == b"short"


def test_flash_files_survive_a_reopen(machine):
    with zyapi.open(0) as cam:
        cam.files[4].write(b"kept across opens")
    with zyapi.open(0) as cam:
        assert cam.files[4].read() == b"kept across opens"


def test_a_protected_file_needs_its_key(cam):
    with pytest.raises(zyapi.Error) as e:
        cam.files[5].write(b"x")
    assert e.value.status == 209 and e.value.name == "ZY_STATUS_ACCESS_DENIED"
    with pytest.raises(zyapi.Error) as e:
        cam.files[5].write(b"x", key=0x12345678)
    assert e.value.status == 208


def test_user_set_zero_is_the_factory_set(cam):
    text = cam.files[0].read()
    assert text.startswith(b"<")


@pytest.mark.parametrize("file_id, data, error, status", [
    (99, b"x", zyapi.Error, 200),
    (-1, b"x", ValueError, None),
    ("4", b"x", TypeError, None),
    (4, "text", TypeError, None),
    (4, None, TypeError, None),
])
def test_bad_flash_file_writes(cam, file_id, data, error, status):
    with pytest.raises(error) as e:
        cam.files[file_id].write(data)
    if status is not None:
        assert e.value.status == status


def test_reading_a_missing_file_raises(cam):
    with pytest.raises(zyapi.Error) as e:
        cam.files[99].read()
    assert e.value.status == 200 and e.value.name == "ZY_STATUS_FILE_NOT_FOUND"


def test_loading_user_set_zero_restores_the_factory_settings(cam):
    factory = cam["gain"]
    cam["gain"] = factory + 16
    cam.user_sets.load(0)
    assert cam["gain"] == factory


@pytest.mark.parametrize("call, index, error, status", [
    ("load", 3, zyapi.Error, 302),
    ("load", "0", TypeError, None),
    ("load", -1, ValueError, None),
    ("save", 4, ValueError, None),
])
def test_user_set_failures(cam, call, index, error, status):
    with pytest.raises(error) as e:
        getattr(cam.user_sets, call)(index)
    if status is not None:
        assert e.value.status == status


def test_lens_control(machine):
    with zyapi.open(1) as cam:
        with pytest.raises(zyapi.Error) as e:
            cam.lens.fstop
        assert e.value.status == 115
        cam.lens.enable()
        assert cam.lens.enabled
        status = cam.lens.status()
        assert status["lc_is_zoom"] and not status["lc_is_prime"]
        cam.lens.focus_infinity()
        assert emulator.lens_state(machine[1])["focus_position"] == 1000
        cam.lens.focus_macro()
        assert emulator.lens_state(machine[1])["focus_position"] == 0
        cam.lens.move_focus(100)
        assert emulator.lens_state(machine[1])["focus_position"] > 0
        with pytest.raises(ValueError):
            cam.lens.move_focus(1 << 20)


def test_enabling_lens_control_without_a_lens_raises(cam):
    with pytest.raises(zyapi.Error) as e:
        cam.lens.enable()
    assert e.value.status == 114 and e.value.name == "ZY_STATUS_LENS_NO_ANSWER"


SAVE_FAILS = textwrap.dedent("""
    import resource, signal, sys, zyapi
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    with zyapi.open(0) as cam:
        cam.files[4].write(b"old")
        # From here no file grows past 2 MiB: the flash image cannot be saved.
        resource.setrlimit(resource.RLIMIT_FSIZE, (2 << 20, resource.RLIM_INFINITY))
        try:
            cam.files[4].write(b"new")
        except zyapi.EmulatorError as e:
            print("refused", e.code, flush=True)
        try:
            cam.user_sets.save(1)
        except zyapi.EmulatorError as e:
            print("refused", e.code, flush=True)
""")


def test_a_flash_write_whose_image_cannot_be_saved_is_an_error(tmp_path):
    env = dict(os.environ, ZYEMU_FLASH_DIR=str(tmp_path))
    env.pop("ZYEMU_CAMERAS", None)
    child = subprocess.run([sys.executable, "-c", SAVE_FAILS], capture_output=True, text=True, env=env, timeout=120)
    # Standard output also carries the library's transfer progress.
    assert child.stdout.count("refused -4\n") == 2, child.stdout + child.stderr
    assert "its flash could not be saved" in child.stderr
    # The saved image keeps the write made before the limit.
    child = subprocess.run([sys.executable, "-c", "import zyapi\nwith zyapi.open(0) as cam: print(cam.files[4].read())"],
                           capture_output=True, text=True, env=env, timeout=120)
    assert child.stdout.endswith("b'old'\n"), child.stdout + child.stderr
