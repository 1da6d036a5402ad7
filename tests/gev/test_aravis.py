"""zygev under Aravis' own clients on the loopback interface: arv-tool, arv-camera-test, the aravissrc
GStreamer source and the GObject bindings; and a bare control-channel client for what they do not show
(a second application refused, a silent controller's stream stopped, malformed packets)."""

import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

ZYGEV = os.environ["ZYGEV"]
# The feature registers, as the build generated them.
with open(os.environ["ZY_CATALOGUE_JSON"], encoding="utf-8") as _f:
    REG = {_g["name"]: _g["address"] for _g in __import__("json").load(_f)["register_map"]["features"]}
GVCP_PORT = 3956
CCP = 0x0A00


def unprivileged(cmd):
    # Aravis run with CAP_NET_RAW listens on a packet socket, which sees nothing on loopback.
    if os.geteuid() == 0:
        return ["setpriv", "--bounding-set", "-net_raw", "--"] + cmd
    return cmd


def run(cmd, timeout=30):
    return subprocess.run(unprivileged(cmd), capture_output=True, text=True, timeout=timeout)


def free_address():
    # A loopback address of its own, so that tests and other users of the machine do not meet on 3956.
    for _ in range(200):
        ip = "127.0.%d.%d" % (random.randint(1, 254), random.randint(2, 254))
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind((ip, GVCP_PORT))
            return ip
        except OSError:
            continue
        finally:
            s.close()
    raise RuntimeError("no free loopback address")


class Server:
    def __init__(self, *args, flash_dir=""):
        self.ip = free_address()
        env = dict(os.environ, ZYEMU_CAMERAS="", ZYEMU_FLASH_DIR=flash_dir)
        self.proc = subprocess.Popen([ZYGEV, "--bind", self.ip] + list(args), stderr=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, text=True, env=env)
        self.lines = []
        ready = threading.Event()

        def read():
            for line in self.proc.stderr:
                self.lines.append(line)
                if " on %s:%d" % (self.ip, GVCP_PORT) in line:
                    ready.set()
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(30) or self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("zygev did not start: %s" % "".join(self.lines))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


@pytest.fixture
def server():
    s = Server()
    yield s
    assert s.stop() == 0, "".join(s.lines)


class Gvcp:
    """A bare control-channel client."""

    def __init__(self, ip):
        self.ip = ip
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(2.0)
        self.id = 0

    def close(self):
        self.sock.close()

    def raw(self, data):
        self.sock.sendto(data, (self.ip, GVCP_PORT))
        while True:
            reply = self.sock.recv(1024)
            status, command, length, ack_id = struct.unpack(">HHHH", reply[:8])
            if command != 0x0089:  # pending: the answer follows
                return status, command, ack_id, reply[8:8 + length]

    def command(self, command, payload):
        self.id = self.id % 65535 + 1
        return self.raw(struct.pack(">BBHHH", 0x42, 1, command, len(payload), self.id) + payload)

    def read(self, address):
        status, _, _, data = self.command(0x0080, struct.pack(">I", address))
        return status, (struct.unpack(">I", data)[0] if status == 0 else None)

    def write(self, address, value):
        return self.command(0x0082, struct.pack(">II", address, value))[0]


def feature(ip, name):
    out = run(["arv-tool-0.8", "-a", ip, "control", name]).stdout
    m = re.search(r"^%s = (\S+)" % name, out, re.M)
    assert m, out
    return m.group(1)


USER_SET = ("<any_root><parameters><f><name>Gain</name><value>48</value></f>"
            "<g><name>Width</name><value>2048</value></g></parameters></any_root>")


@pytest.fixture
def server_with_user_set(tmp_path):
    # User set 2 goes onto the camera's flash as a flash file, by zycam; the server has no way to do it.
    (tmp_path / "set.xml").write_text(USER_SET)
    env = dict(os.environ, ZYEMU_CAMERAS="", ZYEMU_FLASH_DIR=str(tmp_path))
    p = subprocess.run([os.environ["ZYCAM"], "file", "put", "2", str(tmp_path / "set.xml")], env=env,
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stdout + p.stderr
    s = Server(flash_dir=str(tmp_path))
    yield s
    assert s.stop() == 0, "".join(s.lines)


def test_arv_tool_lists_the_device_and_reads_and_writes_features(server_with_user_set):
    server = server_with_user_set
    assert run(["arv-tool-0.8", "-a", server.ip]).stdout.split() == [server.ip]
    writes = {"Width": "640", "Height": "480", "OffsetX": "32", "ExposureTime": "5000", "GainRaw": "40",
              "PixelFormat": "Mono8", "TriggerMode": "On", "TestPattern": "GreyDiagonalRamp", "UserSetSelector": "UserSet0"}
    out = run(["arv-tool-0.8", "-a", server.ip, "control"] + ["%s=%s" % kv for kv in writes.items()]).stdout
    assert "error" not in out, out
    back = run(["arv-tool-0.8", "-a", server.ip, "control"] + list(writes)).stdout
    for name, value in writes.items():
        m = re.search(r"^%s = (\S+)" % name, back, re.M)
        assert m, back
        if name == "ExposureTime":
            assert abs(float(m.group(1)) - 5000) < 50, back  # the sensor's exposure steps
        else:
            assert m.group(1) == value, back
    assert feature(server.ip, "PayloadSize") == str(640 * 480)
    assert (feature(server.ip, "SensorWidth"), feature(server.ip, "SensorHeight")) == ("5120", "3840")
    assert feature(server.ip, "WidthMax") == str(5120 - 32)
    # The packet size feature and the bootstrap register are one value.
    out = run(["arv-tool-0.8", "-a", server.ip, "control", "GevSCPSPacketSize=1400"]).stdout
    assert "error" not in out, out
    gvcp = Gvcp(server.ip)
    try:
        assert gvcp.read(0x0D04)[1] & 0xFFFF == 1400
    finally:
        gvcp.close()

    out = run(["arv-tool-0.8", "-a", server.ip, "control", "UserSetSelector=UserSet2", "UserSetLoad"]).stdout
    assert "UserSetLoad executed" in out, out
    assert feature(server.ip, "Width") == "2048"
    assert feature(server.ip, "GainRaw") == "48"

    # A refused value is an error and changes nothing.
    out = run(["arv-tool-0.8", "-a", server.ip, "control", "Width=100"]).stdout
    assert "error" in out, out
    assert feature(server.ip, "Width") == "2048"

    features = run(["arv-tool-0.8", "-a", server.ip, "features"]).stdout
    for name in ("Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "PayloadSize", "ExposureTime", "GainRaw",
                 "TriggerMode", "TestPattern", "AcquisitionMode", "AcquisitionStart", "AcquisitionStop",
                 "UserSetSelector", "UserSetLoad", "GevSCPSPacketSize", "DeviceSerialNumber",
                 "DeviceClockFrequency", "Timestamp"):
        assert re.search(r"'%s'" % name, features), name
    assert 120e6 <= float(feature(server.ip, "DeviceClockFrequency")) <= 480e6  # Hz, the library's MHz
    assert int(feature(server.ip, "Timestamp")) > 0
    assert int(feature(server.ip, "DeviceSerialNumber"), 0) == 0x00001A28  # an integer shown in hexadecimal
    assert feature(server.ip, "DeviceVendorName") == "zyApi"
    assert re.match(r"\d+\.\d+$", feature(server.ip, "DeviceVersion"))
    # The description Aravis reads from device memory is the one the server keeps.
    xml = run(["arv-tool-0.8", "-a", server.ip, "genicam"]).stdout
    # arv-tool prints the buffer it read without a terminator: what follows the padding is not ours.
    end = xml.rfind("</RegisterDescription>")
    assert "<RegisterDescription" in xml and end >= 0, xml[-200:]
    assert xml[end:end + 23] == "</RegisterDescription>\n", xml[-200:]


def test_arv_tool_saves_a_user_set_and_loads_it_back(tmp_path):
    server = Server(flash_dir=str(tmp_path))
    try:
        out = run(["arv-tool-0.8", "-a", server.ip, "control", "Width=1024", "GainRaw=40",
                   "UserSetSelector=UserSet1", "UserSetSave"]).stdout
        assert "UserSetSave executed" in out and "error" not in out, out
        out = run(["arv-tool-0.8", "-a", server.ip, "control", "Width=640", "GainRaw=20"]).stdout
        assert feature(server.ip, "Width") == "640", out
        out = run(["arv-tool-0.8", "-a", server.ip, "control", "UserSetSelector=UserSet1", "UserSetLoad"]).stdout
        assert "UserSetLoad executed" in out, out
        assert feature(server.ip, "Width") == "1024"
        assert feature(server.ip, "GainRaw") == "40"
    finally:
        assert server.stop() == 0, "".join(server.lines)


def camera_test(ip, *args, duration=3):
    out = run(["arv-camera-test-0.8", "-n", ip, "--duration=%d" % duration] + list(args),
              timeout=duration + 30).stdout
    counts = dict((k, int(v)) for k, v in re.findall(r"^(n_\w+)\s+=\s+(\d+)", out, re.M))
    assert "n_completed_buffers" in counts, out
    return counts, out


def test_arv_camera_test_streams_frames(server):
    counts, out = camera_test(server.ip, "-w", "640", "-h", "480")
    assert counts["n_completed_buffers"] >= 3, out
    assert "payload                = %d bytes" % (640 * 480 * 2) in out, out
    # The packet size the server was started with is the one negotiated.
    assert "gv packet size         = 1500 bytes" in out, out


def test_aravissrc_receives_frames_with_the_right_caps(server):
    run(["arv-tool-0.8", "-a", server.ip, "control", "Width=320", "Height=240"])
    for fmt, caps in (("Mono16", "GRAY16_LE"), ("Mono8", "GRAY8")):
        # The source sets the pixel format its caps ask for.
        p = run(["gst-launch-1.0", "-v", "aravissrc", "camera-name=" + server.ip, "num-buffers=5", "!",
                 "video/x-raw,format=" + caps, "!", "fakesink", "silent=false"], timeout=60)
        assert p.returncode == 0, p.stdout + p.stderr
        assert re.search(r"format=\(string\)%s, width=\(int\)320, height=\(int\)240" % caps, p.stdout), p.stdout
        assert len(re.findall(r"fakesink0.*chain.*\(%d bytes" % (320 * 240 * (2 if fmt == "Mono16" else 1)),
                              p.stdout)) == 5, p.stdout
        assert feature(server.ip, "PixelFormat") == fmt


PIXELS_SCRIPT = r"""
import json, sys
import gi
gi.require_version("Aravis", "0.8")
from gi.repository import Aravis
cam = Aravis.Camera.new(sys.argv[1])
dev = cam.get_device()
dev.set_integer_feature_value("Width", 640)
dev.set_integer_feature_value("Height", 480)
dev.set_integer_feature_value("OffsetX", 48)
dev.set_integer_feature_value("OffsetY", 5)
dev.set_string_feature_value("TestPattern", "GreyDiagonalRamp")
out = {}
for fmt in ("Mono16", "Mono12p", "Mono8"):
    dev.set_string_feature_value("PixelFormat", fmt)
    stream = cam.create_stream(None, None)
    for _ in range(4):
        stream.push_buffer(Aravis.Buffer.new_allocate(cam.get_payload()))
    cam.start_acquisition()
    buf = None
    for _ in range(20):
        buf = stream.timeout_pop_buffer(2000000)
        if buf is not None and buf.get_status() == Aravis.BufferStatus.SUCCESS:
            break
        if buf is not None:
            stream.push_buffer(buf)
        buf = None
    cam.stop_acquisition()
    if buf is None:
        out[fmt] = None
        continue
    out[fmt] = {"data": list(buf.get_data()[:4000]), "width": buf.get_image_width(),
                "height": buf.get_image_height(), "x": buf.get_image_x(), "y": buf.get_image_y(),
                "format": buf.get_image_pixel_format(), "size": len(buf.get_data())}
    del stream
print(json.dumps(out))
"""


def test_python_bindings_see_the_test_image_end_to_end(server, tmp_path):
    script = tmp_path / "pixels.py"
    script.write_text(PIXELS_SCRIPT)
    p = run([sys.executable, str(script), server.ip], timeout=90)
    assert p.returncode == 0, p.stdout + p.stderr
    import json
    got = json.loads(p.stdout.strip().splitlines()[-1])
    formats = {"Mono16": 0x01100007, "Mono12p": 0x010C0047, "Mono8": 0x01080001}
    sizes = {"Mono16": 640 * 480 * 2, "Mono12p": 640 * 480 * 3 // 2, "Mono8": 640 * 480}
    for fmt, code in formats.items():
        b = got[fmt]
        assert b is not None, fmt
        assert (b["width"], b["height"], b["x"], b["y"], b["format"], b["size"]) == (640, 480, 48, 5, code,
                                                                                      sizes[fmt]), fmt
        d = b["data"]
        # The ramp (x + y) mod 4096 in sensor coordinates, on the first row and a bit of the second.
        if fmt == "Mono16":
            px = [d[2 * i] | d[2 * i + 1] << 8 for i in range(len(d) // 2)]
        elif fmt == "Mono12p":
            px = []
            for i in range(0, len(d) - 2, 3):
                px += [d[i] | (d[i + 1] & 0xF) << 8, d[i + 1] >> 4 | d[i + 2] << 4]
        else:
            px = d
        for i, v in enumerate(px[:1000]):
            x, y = i % 640, i // 640
            want = (48 + x + 5 + y) % 4096
            assert v == (want >> 4 if fmt == "Mono8" else want), (fmt, i, v, want)


def test_a_second_application_is_refused_control_while_the_first_holds_it(server):
    first = Gvcp(server.ip)
    try:
        assert first.write(CCP, 2) == 0
        assert first.write(REG["Width"], 640) == 0  # Width, as the first controller sets it
        out = run(["arv-tool-0.8", "-a", server.ip, "control", "Width=320"]).stdout
        assert "error" in out, out
        assert first.read(CCP) == (0, 2), "the first keeps control"
        assert feature(server.ip, "Width") == "640", "others may read"
        # Exclusive access: others may not even read.
        assert first.write(CCP, 1) == 0
        other = Gvcp(server.ip)
        assert other.read(REG["Width"])[0] == 0x8006
        other.close()
        assert first.write(CCP, 0) == 0
        out = run(["arv-tool-0.8", "-a", server.ip, "control", "Width=320"]).stdout
        assert "error" not in out, out
    finally:
        first.close()


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def test_a_silent_controller_loses_control_and_its_stream_stops(server):
    ctl = Gvcp(server.ip)
    data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    data.bind(("127.0.0.1", 0))
    data.settimeout(0.5)
    try:
        assert ctl.write(CCP, 2) == 0
        assert ctl.write(0x0938, 1000) == 0  # heartbeat timeout, ms
        assert ctl.write(REG["Width"], 320) == 0 and ctl.write(REG["Height"], 240) == 0
        assert ctl.write(0x0D18, 0x7F000001) == 0
        assert ctl.write(0x0D00, data.getsockname()[1]) == 0
        assert ctl.write(REG["AcquisitionStart"], 1) == 0
        blocks = set()
        while len(blocks) < 3:
            packet = data.recv(70000)
            if packet[4] & 0x0F == 1:  # a leader
                blocks.add(struct.unpack(">H", packet[2:4])[0])
        # No heartbeat from here: control goes within the timeout, and the stream with it.
        watcher = Gvcp(server.ip)
        assert wait_until(lambda: watcher.read(CCP) == (0, 0), 10), "control was not released"
        watcher.close()
        data.settimeout(0.2)
        quiet = 0
        end = time.monotonic() + 10
        while quiet < 5 and time.monotonic() < end:
            try:
                data.recv(70000)
                quiet = 0
            except socket.timeout:
                quiet += 1
        assert quiet >= 5, "the stream goes on without a controller"
    finally:
        ctl.close()
        data.close()


def test_a_client_killed_mid_stream_releases_the_camera(server):
    p = subprocess.Popen(unprivileged(["stdbuf", "-oL", "arv-camera-test-0.8", "-n", server.ip, "-w", "640",
                                       "-h", "480"]), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    streaming = threading.Event()

    def watch():
        for line in p.stdout:
            if re.search(r"^\s*[1-9]\d* frames?/s", line):
                streaming.set()

    reader = threading.Thread(target=watch, daemon=True)
    reader.start()
    try:
        assert streaming.wait(30), "arv-camera-test received no frames"
    finally:
        p.kill()
        p.wait()
        reader.join(5)
    watcher = Gvcp(server.ip)
    try:
        assert watcher.read(CCP)[1] != 0, "the killed client held control"
        assert wait_until(lambda: watcher.read(CCP) == (0, 0), 3 + 10)
    finally:
        watcher.close()
    # The camera is free again: the next client streams from it.
    counts, out = camera_test(server.ip, "-w", "640", "-h", "480", duration=2)
    assert counts["n_completed_buffers"] >= 1, out


def test_malformed_datagrams_get_error_acknowledgements(server):
    c = Gvcp(server.ip)
    try:
        assert c.raw(b"\x42\x01")[0] == 0x800E
        assert c.raw(struct.pack(">BBHHH", 0x42, 1, 0x0082, 600, 9) + bytes(600))[0] == 0x800E
        assert c.command(0x0999, b"")[0] == 0x8001
        assert c.read(0x20000)[0] == 0x8003
        assert c.write(REG["Width"], 320) == 0x8006, "writes need control"
        assert c.read(0x0904) == (0, 1), "and the channel still answers"
    finally:
        c.close()
