import json

import pytest

import zyapi


def test_a_parameter_knows_what_it_allows_now(cam):
    width = cam.parameters["width"]
    assert (width.min, width.max, width.inc) == (16, 5120, 16)
    assert width.unit == "px" and width.group == "ImageFormat" and width.standard_name == "Width"
    assert width.range.dynamic and width.user_set_feature == "Width"
    cam["offsetX"] = 1024
    assert cam.parameters["width"].max == 4096
    assert cam.parameters["Width"].max == 4096
    mode = cam.parameters["trigger_mode"]
    assert [(e.value, e.name) for e in mode.entries] == [(0, "Off"), (1, "On")]
    assert cam.parameters["device_model_name"].min is None
    clock = cam.parameters["DeviceClockFrequency"]
    assert (clock.min, clock.max) == (120e6, 480e6)
    assert cam.parameters["freq"].unit == "MHz"
    assert zyapi.parameters["nvmem_file_read_name"].host_path


def test_a_refusal_says_what_would_be_accepted(cam):
    with pytest.raises(zyapi.Error) as e:
        cam["width"] = 1001
    assert e.value.status == 38
    assert "width must be a multiple of 16 between 16 and 5120 - offsetX" in str(e.value)
    with pytest.raises(zyapi.Error) as e:
        cam["exposure"] = 0
    assert e.value.status == 11 and "exposure must be" in e.value.accepted


def test_standard_names_read_and_write_in_the_standards_unit(cam):
    cam["ExposureTime"] = 3000
    assert cam["ExposureTime"] == cam["exposure"]
    cam["DeviceClockFrequency"] = 200e6
    assert cam["freq"] == pytest.approx(200.0)
    assert cam["DeviceClockFrequency"] == pytest.approx(200e6)
    cam["Width"] = 1024
    assert cam["width"] == 1024
    for name, p in zyapi.parameters.items():
        assert cam.parameters[p.standard_name].name == name


def test_a_standard_name_the_model_lacks_is_refused_with_the_librarys_status(machine):
    with zyapi.open(1) as cam:
        with pytest.raises(zyapi.Error) as e:
            cam["ExposureTime"]
        assert e.value.status == 26


def test_a_saved_user_set_loads_back(cam):
    cam.set(gain=45, exposure=4000, width=1280, height=960, offsetX=320)
    cam["LineSelector"] = 3
    cam["LineSource"] = 17
    saved = {n: cam[n] for n in ("gain", "exposure", "width", "height", "offsetX")}
    cam.user_sets.save(3)
    cam.set(gain=20, exposure=9000, offsetX=0, width=640)
    cam["io_line_source"] = 2
    cam["LineSelector"] = 0
    cam.user_sets.load(3)
    assert {n: cam[n] for n in saved} == saved
    assert cam["io_line_selector"] == 3 and cam["io_line_source"] == 17


def test_settings_files_keep_and_restore_every_value(cam, tmp_path):
    cam.set(gain=44, exposure=5000)
    path = tmp_path / "cam.json"
    cam.save_settings(path)
    entries = json.loads(path.read_text())["parameters"]
    assert {"name": "gain", "value": 44} in entries
    cam.set(gain=10, exposure=1000)
    cam.load_settings(path)
    assert cam["gain"] == 44 and abs(cam["exposure"] - 5000) < 50


def test_a_bad_settings_file_names_its_line_and_changes_nothing(cam, tmp_path):
    path = tmp_path / "bad.json"
    path.write_text('{"parameters": [\n {"name": "gain", "value": 50},\n {"name": "width", "value": 1001}\n]}\n')
    before = cam["gain"]
    with pytest.raises(zyapi.SettingsError) as e:
        cam.load_settings(path)
    assert e.value.line == 3 and "width" in str(e.value)
    assert cam["gain"] == before
