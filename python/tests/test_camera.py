import pytest

import zyapi
from conftest import SERIAL, SERIAL_4096


def test_cameras_lists_index_serial_user_id_and_path(machine):
    from zyapi import emulator
    assert zyapi.cameras() == [
        (0, SERIAL, "CAM0", emulator.camera_path(machine[0])),
        (1, SERIAL_4096, "CAM1", emulator.camera_path(machine[1])),
    ]


@pytest.mark.parametrize("how", [{"index": 1}, {"serial": SERIAL_4096}, {"user_id": "CAM1"}])
def test_open_by_index_serial_or_user_id(machine, how):
    index = how.pop("index", None)
    with zyapi.open(index, **how) as cam:
        assert cam.serial_number == SERIAL_4096
        assert cam.user_id == "CAM1"
        assert cam["device_serial_number"] == SERIAL_4096


@pytest.mark.parametrize("code, text", [
    (0x43414D30, "CAM0"),
    (0x41000000, "A"),
    (0x017F0000, "\x01\x7f"),
    (0x41004200, "A"),  # a zero byte ends the text
    (0x00410000, ""),
])
def test_user_id_is_the_text_the_camera_list_gives(code, text):
    from zyapi import emulator
    emulator.reset()
    try:
        emulator.add_camera(serial=SERIAL, user_id=code)
        assert zyapi.cameras()[0][2] == text
        with zyapi.open(0) as cam:
            assert cam.user_id == text
            assert cam["device_user_id"] == code
    finally:
        emulator.reset()


def test_open_without_argument_opens_the_first_camera(machine):
    with zyapi.open() as cam:
        assert cam.serial_number == SERIAL


@pytest.mark.parametrize("args, kwargs, status", [
    ((5,), {}, 56),
    ((), {"serial": 0x1234}, 56),
    ((), {"user_id": "NONE"}, 56),
])
def test_open_of_a_missing_camera_raises_no_device(machine, args, kwargs, status):
    with pytest.raises(zyapi.Error) as e:
        zyapi.open(*args, **kwargs)
    assert e.value.status == status
    assert e.value.name == "ZY_STATUS_NO_DEVICE"
    assert e.value.sentence
    assert str(status) in str(e.value) and "ZY_STATUS_NO_DEVICE" in str(e.value)


@pytest.mark.parametrize("args, kwargs, error", [
    (("0",), {}, TypeError),
    ((1.0,), {}, TypeError),
    ((0,), {"serial": SERIAL}, TypeError),
    ((-1,), {}, ValueError),
    ((), {"serial": 2 ** 32}, ValueError),
    ((), {"user_id": "TOOLONG"}, ValueError),
    ((), {"user_id": b"CAM0"}, TypeError),
])
def test_open_refuses_bad_arguments(machine, args, kwargs, error):
    with pytest.raises(error):
        zyapi.open(*args, **kwargs)


def test_with_block_closes_the_camera(machine):
    with zyapi.open(0) as cam:
        assert not cam.closed
    assert cam.closed
    with pytest.raises(ValueError):
        cam["exposure"]
    # Closed for good: the camera can be opened again.
    with zyapi.open(0) as again:
        assert again["width"] > 0


def test_parameters_are_typed_by_the_catalogue(cam):
    assert cam.parameters["exposure"].type is int
    assert cam.parameters["freq"].type is float
    assert cam.parameters["device_model_name"].type is str
    assert type(cam["exposure"]) is int
    assert type(cam["freq"]) is float
    assert type(cam["device_model_name"]) is str
    assert type(cam["device_timestamp"]) is int
    assert cam["device_version"] == "01.00"
    assert cam["width"] == 640 and cam["height"] == 480


def test_a_written_value_reads_back(cam):
    cam["gain"] = 40
    assert cam["gain"] == 40
    cam["exposure"] = 2000
    assert abs(cam["exposure"] - 2000) < 50
    cam["freq"] = cam["freq"]


def test_catalogue_entries_describe_every_name(cam):
    catalogue = cam.parameters
    assert len(catalogue) > 60
    for name, p in catalogue.items():
        assert p.name == name
        assert p.type in (int, float, str) or (p.type is None and not p.readable)
        assert p.description
    assert catalogue["exposure"].readable and catalogue["exposure"].writable
    assert catalogue["device_model_name"].readable and not catalogue["device_model_name"].writable
    assert not catalogue["user_set_load"].readable and catalogue["user_set_load"].writable


def test_snapshot_holds_every_readable_value_that_reads(cam):
    snap = dict(cam)
    assert set(snap) == set(cam.snapshot())
    assert snap["width"] == 640 and snap["exposure"] == cam["exposure"]
    readable = {n for n, p in cam.parameters.items() if p.readable}
    assert set(snap) <= readable
    # Lens parameters need lens control enabled; everything else of a plain camera reads.
    assert {n for n in readable - set(snap) if not n.startswith("lc_")} <= {"device_reset"}


@pytest.mark.parametrize("name, value, error, status", [
    ("no_such_parameter", 1, zyapi.Error, 100),
    ("device_model_name", "x", zyapi.Error, 109),
    ("width", 100000, zyapi.Error, 38),
    ("exposure", 10 ** 9, zyapi.Error, 11),
    ("exposure", "soon", zyapi.Error, 101),
    ("exposure", 2 ** 40, ValueError, None),
    ("exposure", -2 ** 40, ValueError, None),
    ("exposure", None, TypeError, None),
    ("exposure", [2000], TypeError, None),
    ("exposure", b"2000", TypeError, None),
    ("exposure", float("nan"), zyapi.Error, 101),
    ("freq", "fast", zyapi.Error, 101),
    ("exp\0sure", 1, ValueError, None),
])
def test_bad_writes_raise_and_leave_the_camera_working(cam, name, value, error, status):
    before = cam["exposure"]
    with pytest.raises(error) as e:
        cam[name] = value
    if status is not None:
        assert e.value.status == status
        assert e.value.name.startswith("ZY_STATUS_")
    assert cam["exposure"] == before


@pytest.mark.parametrize("name, error, status", [
    ("no_such_parameter", zyapi.Error, 100),
    ("user_set_load", zyapi.Error, 100),
    ("lc_fstop_open", zyapi.Error, 110),
    (7, TypeError, None),
    (None, TypeError, None),
])
def test_bad_reads_raise(cam, name, error, status):
    with pytest.raises(error) as e:
        cam[name]
    if status is not None:
        assert e.value.status == status


def test_status_names_and_sentences():
    assert zyapi.status_name(10) == "ZY_STATUS_TIMEOUT"
    assert zyapi.status_name(109) == "ZY_STATUS_READ_ONLY"
    assert zyapi.status_sentence(109)
    assert zyapi.status_name(0) == "ZY_STATUS_OK"
    assert isinstance(zyapi.status_name(9999), str)


def test_the_last_reference_closes_the_camera_without_the_garbage_collector(machine):
    import gc
    import weakref
    gc.collect()
    gc.disable()
    try:
        cam = zyapi.open(0)
        cam.lens.status()
        stream = cam.stream(count=1)
        next(stream).release()
        gone = weakref.ref(cam)
        del cam
        assert gone() is None
        # The stream still holds the device open; dropping it too closes it.
        with pytest.raises(zyapi.Busy) as e:
            zyapi.open(0)
        assert e.value.status == 21 and "this program holds cameras open (serial 00001A28)" in str(e.value)
        del stream
        again = zyapi.open(0)  # a re-run notebook cell
        del again
        zyapi.open(0).close()
    finally:
        gc.enable()


def _wait_without_frames(cam):
    from zyapi import emulator
    emulator.set_step_mode(True)
    with cam.stream(timeout=0.1) as s:
        next(s)


def _second_stream(cam):
    with cam.stream() as s:
        next(s)
        cam.stream()


def _unplugged(cam):
    from zyapi import emulator
    emulator.remove_camera(emulator.cameras()[0])
    cam["exposure"]


def _missing_reader(cam):
    # The 4096-column model has no exposure reader.
    with zyapi.open(1) as other:
        other["exposure"]


@pytest.mark.parametrize("failure, kind, status", [
    (_wait_without_frames, zyapi.Timeout, 10),
    (lambda cam: zyapi.open(0), zyapi.Busy, 21),
    (_second_stream, zyapi.Busy, 112),
    (lambda cam: cam["no_such_parameter"], zyapi.BadArgument, 100),
    (lambda cam: cam.__setitem__("device_model_name", "x"), zyapi.BadArgument, 109),
    (_missing_reader, zyapi.NotSupported, 26),
    (_unplugged, zyapi.DeviceGone, 43),
    (lambda cam: zyapi.open(7), zyapi.DeviceGone, 56),
    (lambda cam: cam.files[99].read(), zyapi.Error, 200),
])
def test_failures_raise_the_subclass_of_their_kind_with_the_status(cam, failure, kind, status):
    with pytest.raises(zyapi.Error) as e:
        failure(cam)
    assert type(e.value) is kind and e.value.status == status and e.value.name.startswith("ZY_STATUS_")
    # A camera this program holds is named as a possible holder.
    assert ("this program holds" in str(e.value)) == (status == 21)
    assert isinstance(e.value, TimeoutError) == (kind is zyapi.Timeout)


def test_the_librarys_diagnostic_lines_reach_the_zyapi_logger(cam, caplog):
    import logging
    import threading
    import time
    caplog.set_level(logging.DEBUG, logger="zyapi")
    wanted = "Initialization of new device"

    def lines():
        return [r for r in caplog.records if r.name == "zyapi" and wanted in r.getMessage()]

    def open_another():
        zyapi.open(1).close()

    # From the main thread, delivered by the interpreter's pending call as Python code runs.
    open_another()
    deadline = time.monotonic() + 10
    while not lines() and time.monotonic() < deadline:
        time.sleep(0.001)
    assert lines() and all(r.levelno == logging.DEBUG for r in lines())
    assert lines()[0].getMessage().startswith("zyApi: ")
    # From another thread: handed over there at once on request.
    caplog.clear()
    t = threading.Thread(target=open_another)
    t.start()
    t.join()
    zyapi._zyapi.deliver_log()
    assert len(lines()) >= 1
