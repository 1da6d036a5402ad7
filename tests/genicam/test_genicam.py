import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

import pytest

XML = os.environ["ZY_GENICAM_XML"]
CATALOGUE = json.load(open(os.environ["ZY_CATALOGUE_JSON"], encoding="utf-8"))
NS = {"g": "http://www.genicam.org/GenApi/Version_1_1"}
NODE_OF_KIND = {"int": "Integer", "float": "Float", "string": "StringReg", "command": "Command", "enum": "Enumeration"}
ARV_TYPE = {"int": "Integer", "float": "Float", "string": "StringReg", "command": "Command", "enum": "Enumeration"}
ADDRESS = "127.0.0.1"


def arv_tool(*args):
    return subprocess.run(["arv-tool-0.8", "-a", ADDRESS, *args], capture_output=True, text=True, timeout=30)


@pytest.fixture(scope="module")
def fake_camera():
    if shutil.which("arv-fake-gv-camera-0.8") is None:
        pytest.fail("arv-fake-gv-camera-0.8 is missing: scripts/setup installs aravis-tools-cli")
    camera = subprocess.Popen(["arv-fake-gv-camera-0.8", "-i", ADDRESS, "-g", XML],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        # It answers once its socket is bound: ask until it does, for at most 20 s. A camera without
        # this description's own feature is another one on the same port (isolated.sh avoids that).
        deadline = time.monotonic() + 20
        while True:
            listing = arv_tool("features")
            if listing.returncode == 0 and "'SensorOutputMode'" in listing.stdout:
                break
            if camera.poll() is not None or time.monotonic() > deadline:
                pytest.fail("the fake camera with this description did not answer: " + listing.stdout +
                            listing.stderr)
            time.sleep(0.1)
        yield listing.stdout
    finally:
        camera.terminate()
        try:
            camera.wait(timeout=10)
        except subprocess.TimeoutExpired:
            camera.kill()
            camera.wait()


def listed(text):
    """{name: (type, access)} and the categories with their features, from arv-tool's tree."""
    features, categories, current = {}, {}, None
    for line in text.splitlines():
        m = re.match(r"(\s*)(\w+)\s*: (?:\[(\w+)\] )?'([^']+)'", line)
        if not m:
            continue
        indent, kind, access, name = m.groups()
        if kind == "Category":
            current = categories.setdefault(name, []) if len(indent) > 0 else None
        elif kind != "EnumEntry":
            features[name] = (kind, access)
            if current is not None:
                current.append(name)
    return features, categories


def test_aravis_walks_every_feature_and_category(fake_camera):
    features, categories = listed(fake_camera)
    expected = CATALOGUE["register_map"]["features"]
    by_param = {p["name"]: p for p in CATALOGUE["parameters"]}
    for f in expected:
        assert f["name"] in features, f["name"]
        kind, access = features[f["name"]]
        assert kind == ARV_TYPE[f["kind"]], f["name"]
        p = by_param.get(f.get("parameter"))
        if p is not None and not p["command"]:
            assert access == ("RW" if p["readable"] and p["writable"] else "RO" if p["readable"] else "WO"), f["name"]
    groups = {p["group"] + "Control" for p in CATALOGUE["parameters"] if "genicam" in p}
    assert groups <= set(categories)
    for group in groups:
        members = {p["genicam"]["name"] for p in CATALOGUE["parameters"]
                   if "genicam" in p and p["group"] + "Control" == group}
        assert members <= set(categories[group]), group
    assert set(features) - {"Device"} == {f["name"] for f in expected}
    described = arv_tool("description")
    assert described.returncode == 0, described.stderr
    assert listed(described.stdout)[0].keys() == features.keys()
    # A feature's bounds as the standard's nodes give them: a fixed one and a formula one.
    control = arv_tool("control", "Width", "GainRaw")
    assert re.search(r"GainRaw = \d+ +min:1 max:63", control.stdout), control.stdout
    assert re.search(r"Width = \d+ px min:16", control.stdout), control.stdout


def test_the_description_is_in_step_with_the_catalogue():
    root = ET.parse(XML).getroot()
    assert root.get("SchemaMajorVersion") == "1" and root.get("SchemaMinorVersion") == "1"
    nodes = {n.get("Name"): n for n in root}
    seen = set()
    for p in CATALOGUE["parameters"]:
        if p.get("host_path"):
            assert "genicam" not in p
            continue
        g = p["genicam"]
        assert g["name"] not in seen
        seen.add(g["name"])
        node = nodes[g["name"]]
        assert node.tag == "{%s}%s" % (NS["g"], NODE_OF_KIND[g["kind"]]), g["name"]
        assert node.find("g:ToolTip", NS).text == p["description"]
        reg = node if g["kind"] == "string" else nodes[node.find("g:pValue", NS).text]
        assert int(reg.find("g:Address", NS).text, 16) == g["address"], g["name"]
        assert int(reg.find("g:Length", NS).text) == g["length"], g["name"]
        if g["kind"] != "string":
            assert reg.find("g:Endianess", NS).text == "BigEndian"
        assert g["address"] % 4 == 0
        if g["kind"] == "enum":
            entries = [(int(e.find("g:Value", NS).text), e.get("Name")) for e in node.findall("g:EnumEntry", NS)]
            assert entries == [(e["value"], e["name"]) for e in p["entries"]], g["name"]
        unit = p.get("standard_unit", p["unit"])
        if unit and g["kind"] in ("int", "float"):
            assert node.find("g:Unit", NS).text == unit
        rng = p.get("range")
        if rng and g["kind"] == "int":
            for key in ("min", "max"):
                fixed = node.find("g:" + key.capitalize(), NS)
                formula = node.find("g:p" + key.capitalize(), NS)
                assert (fixed is None) != (formula is None), g["name"]
                if isinstance(rng[key], int):
                    assert int(fixed.text) == rng[key], g["name"]
    addresses = [f["address"] for f in CATALOGUE["register_map"]["features"]]
    assert len(set(addresses)) == len(addresses)
    for f in CATALOGUE["register_map"]["features"]:
        assert f.get("server") is True or f.get("parameter"), f["name"]
    standard = {"PayloadSize", "GevSCPSPacketSize", "TLParamsLocked", "AcquisitionStart", "AcquisitionStop",
                "AcquisitionMode", "PixelFormat", "UserSetLoad", "UserSetSave", "TriggerSoftware"}
    assert standard <= {f["name"] for f in CATALOGUE["register_map"]["features"]}
    pixel = [e.get("Name") for e in nodes["PixelFormat"].findall("g:EnumEntry", NS)]
    assert {"Mono8", "Mono12p", "Mono16"} <= set(pixel)


BROKEN = [
    ('get = { form = "U32Int", sal = "GetWidth"', 'get = { form = "U33Int", sal = "GetWidth"', "width",
     "get form \"U33Int\" is unknown"),
    ('group = "IO"', 'group = "Wiring"', "io_line_selector", "group \"Wiring\""),
    ('max = "SensorWidth - offsetX"', 'max = "SensorWidth - offsetZ"', "width", "offsetZ"),
    ('set = { act = "SalInt", sal = "SetTestImage" }', 'set = { act = "ReadOnly" }', "test_image",
     "user_set \"TestImage\" needs a SAL setter"),
    ('standard = "GainRaw"', 'standard = "Width"', "gain", "standard name \"Width\" is taken"),
]


@pytest.mark.parametrize("old, new, name, says", BROKEN)
def test_a_description_entry_that_does_not_fit_fails_with_its_name(tmp_path, old, new, name, says):
    text = open(os.environ["ZY_PARAMS_DESCRIPTION"], encoding="utf-8").read()
    assert old in text
    broken = tmp_path / "parameters.toml"
    broken.write_text(text.replace(old, new, 1), encoding="utf-8")
    out = tmp_path / "out"
    out.mkdir()
    run = subprocess.run([sys.executable, os.environ["ZY_PARAMGEN"], str(broken), str(out)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 1
    assert f'parameter "{name}"' in run.stderr and says in run.stderr, run.stderr
    assert not any(out.iterdir())
