"""zysrc in real pipelines: gst-launch-1.0 writing PNG files and raw video to its standard output,
OpenCV reading through GStreamer, and Python programs using GStreamer's API.

Run by ctest with GST_PLUGIN_PATH and GST_REGISTRY pointing into the build (and ZY_TEST_PYTHONPATH
at the build's zyapi package when it is built)."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import cv2
import numpy as np


def ramp(width, height):
    # The camera's test image: (x + y) mod 4096 over the sensor's coordinates.
    y, x = np.mgrid[0:height, 0:width]
    return ((x + y) % 4096).astype(np.uint16)


def scratch_dir(test):
    out = tempfile.mkdtemp(dir=os.environ.get("ZY_TEST_TMP"))
    test.addCleanup(shutil.rmtree, out, True)
    return out


def launch(*elements, timeout=120, text=True, env=None):
    return subprocess.run(["gst-launch-1.0", "-q", *elements], capture_output=True, text=text, timeout=timeout,
                          env=env)


def run_python(program, timeout=120):
    env = dict(os.environ)
    if os.environ.get("ZY_TEST_PYTHONPATH"):
        env["PYTHONPATH"] = os.environ["ZY_TEST_PYTHONPATH"]
    return subprocess.run([sys.executable, "-c", textwrap.dedent(program)], capture_output=True, text=True,
                          timeout=timeout, env=env)


class RawVideo(unittest.TestCase):
    def test_standard_output_holds_only_the_frames(self):
        # The library's console notices go to the element's debug category, never into the video.
        env = dict(os.environ, GST_DEBUG="zysrc:4")
        r = launch("zysrc", "num-buffers=2", "settings=width=16,height=16,test_image=1", "!", "fdsink", "fd=1",
                   text=False, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        # GRAY16_LE, the first format the element offers.
        self.assertEqual(len(r.stdout), 2 * 16 * 16 * 2)
        frames = np.frombuffer(r.stdout, dtype="<u2").reshape(2, 16, 16)
        for f in frames:
            self.assertTrue(np.array_equal(f, ramp(16, 16)))
        self.assertIn(b"CMV Serdes training please wait...", r.stderr)

    def test_settings_take_the_standard_names(self):
        r = launch("zysrc", "num-buffers=1", "settings=Width=32,Height=16,TestPattern=1,ExposureTime=2000", "!",
                   "fdsink", "fd=1", text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout), 32 * 16 * 2)
        self.assertTrue(np.array_equal(np.frombuffer(r.stdout, dtype="<u2").reshape(16, 32), ramp(32, 16)))

    def test_the_window_comes_from_downstream_caps(self):
        r = launch("zysrc", "num-buffers=2", "settings=test_image=1", "!", "video/x-raw,format=GRAY8,width=640,height=480", "!",
                   "fdsink", "fd=1", text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout), 2 * 640 * 480)
        frame = np.frombuffer(r.stdout, dtype=np.uint8)[:640 * 480].reshape(480, 640)
        self.assertTrue(np.array_equal(frame, (ramp(640, 480) >> 4).astype(np.uint8)))

    def test_a_window_the_camera_refuses_names_its_status(self):
        r = launch("zysrc", "num-buffers=1", "!", "video/x-raw,width=650,height=480", "!", "fakesink", timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("650x480", r.stdout + r.stderr)
        self.assertIn("ZY_STATUS_REQUEST_FAILED", r.stdout + r.stderr)


    def test_a_frame_rate_the_camera_does_not_give_is_explained(self):
        r = launch("zysrc", "num-buffers=1", "settings=width=640,height=480", "!", "video/x-raw,framerate=7/1", "!",
                   "fakesink", timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("downstream asks for 7/1 frames/s; the camera gives", r.stdout + r.stderr)


class HostFiles(unittest.TestCase):
    def test_settings_never_reach_the_host_file_parameters(self):
        out = scratch_dir(self)
        source = os.path.join(out, "source.bin")
        with open(source, "wb") as f:
            f.write(b"flash bytes")
        spellings = ["nvmem_file_read_name", "nvmem_file_read_name:value", "nvmem_file_read_name:x",
                     "NVMEM_FILE_READ_NAME", " nvmem_file_read_name ", "nvmem_file_write_name",
                     "nvmem_file_write_name:value", "Nvmem_File_Write_Name:direct_update"]
        for i, name in enumerate(spellings):
            with self.subTest(name):
                target = os.path.join(out, "target%d.bin" % i)
                path = source if "write" in name.lower() else target
                r = launch("zysrc", "num-buffers=1",
                           "settings=nvmem_file_selector=4,%s=%s" % (name, path), "!",
                           "fakesink", timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("host file", r.stdout + r.stderr)
                self.assertFalse(os.path.exists(target))


class GstApi(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("ZY_TEST_PYTHONPATH"), "the zyapi package is not built")
    def test_a_second_open_after_zyapi_is_an_element_error(self):
        # zyapi loaded first, GStreamer's unwinder then comes in: a camera already open must be an
        # element error, not an abort.
        r = run_python("""
            import zyapi
            import gi
            gi.require_version("Gst", "1.0")
            from gi.repository import Gst
            Gst.init(None)
            first = Gst.parse_launch("zysrc ! fakesink")
            assert first.set_state(Gst.State.PLAYING) != Gst.StateChangeReturn.FAILURE
            assert first.get_state(30 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
            second = Gst.parse_launch("zysrc ! fakesink")
            assert second.set_state(Gst.State.PLAYING) == Gst.StateChangeReturn.FAILURE
            msg = second.get_bus().timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.ERROR)
            print("error:", msg.parse_error()[0].message)
            second.set_state(Gst.State.NULL)
            first.set_state(Gst.State.NULL)
            """)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("error: camera 0: open: status 21 (ZY_STATUS_OPEN_FAILED)", r.stdout)

    def test_the_device_monitor_lists_the_cameras(self):
        env = dict(os.environ, ZYEMU_CAMERAS="serial=0x00001A28,user=CAM0;serial=0x00002A28,user=CAM1")
        r = subprocess.run([sys.executable, "-c", textwrap.dedent("""
            import gi
            gi.require_version("Gst", "1.0")
            from gi.repository import Gst
            Gst.init(None)
            monitor = Gst.DeviceMonitor.new()
            monitor.add_filter("Video/Source", None)
            assert monitor.start()
            for d in monitor.get_devices():
                if d.get_display_name().startswith("zyApi camera"):
                    element = d.create_element(None)
                    print(d.get_display_name(), d.get_device_class(), element.get_factory().get_name(),
                          element.get_property("camera"))
            monitor.stop()
            """)], capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.splitlines(),
                         ["zyApi camera 0x00001A28 (CAM0) Video/Source zysrc 0x00001A28",
                          "zyApi camera 0x00002A28 (CAM1) Video/Source zysrc 0x00002A28"])


class PngFiles(unittest.TestCase):
    def grab(self, extra_settings, *middle):
        out = scratch_dir(self)
        r = launch("zysrc", "num-buffers=5", "settings=test_image=1" + extra_settings, *middle,
                   "!", "pngenc", "!", "multifilesink", "location=" + os.path.join(out, "f%02d.png"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        names = sorted(os.listdir(out))
        self.assertEqual(names, ["f%02d.png" % i for i in range(5)])
        return [cv2.imread(os.path.join(out, n), cv2.IMREAD_UNCHANGED) for n in names]

    def test_gray8_files_hold_the_ramp(self):
        # The documented line, at the camera's full window.
        images = self.grab("")
        expected = (ramp(5120, 3840) >> 4).astype(np.uint8)
        for im in images:
            self.assertEqual(im.dtype, np.uint8)
            self.assertTrue(np.array_equal(im, expected))

    def test_gray16_files_hold_the_ramp_unshifted_and_shifted(self):
        cases = [("shift=false", 0), ("shift=true", 4)]
        for prop, up in cases:
            with self.subTest(prop):
                out = scratch_dir(self)
                r = launch("zysrc", prop, "num-buffers=5", "settings=width=1024,height=96,test_image=1", "!",
                           "video/x-raw,format=GRAY16_LE", "!", "videoconvert", "!", "video/x-raw,format=GRAY16_BE",
                           "!", "pngenc", "!", "multifilesink", "location=" + os.path.join(out, "f%02d.png"))
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                names = sorted(os.listdir(out))
                self.assertEqual(len(names), 5)
                for n in names:
                    im = cv2.imread(os.path.join(out, n), cv2.IMREAD_UNCHANGED)
                    self.assertEqual(im.dtype, np.uint16)
                    self.assertTrue(np.array_equal(im, ramp(1024, 96) << up))

    def test_a_bad_setting_fails_with_the_status_name(self):
        cases = [("settings=no_such_parameter=1", "ZY_STATUS_"), ("settings=gain", "name=value")]
        for setting, text in cases:
            with self.subTest(setting):
                r = launch("zysrc", setting, "num-buffers=1", "!", "fakesink", timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(text, r.stdout + r.stderr)


class OpenCv(unittest.TestCase):
    def mean_of_frames(self, exposure):
        pipeline = ("zysrc settings=width=1024,height=256,exposure=%d ! videoconvert ! "
                    "video/x-raw,format=BGR ! appsink" % exposure)
        cap = cv2.VideoCapture(pipeline, cv2.CAP_GSTREAMER)
        self.assertTrue(cap.isOpened())
        means = []
        try:
            for _ in range(10):
                ok, frame = cap.read()
                self.assertTrue(ok)
                self.assertEqual(frame.shape, (256, 1024, 3))
                means.append(float(frame.mean()))
        finally:
            cap.release()
        return means

    def test_ten_frames_of_the_window_whose_brightness_follows_exposure(self):
        dim = self.mean_of_frames(500)
        bright = self.mean_of_frames(2000)
        self.assertGreater(min(bright), max(dim) * 1.5)


if __name__ == "__main__":
    unittest.main()
