"""zysrc in real pipelines: gst-launch-1.0 writing PNG files, and OpenCV reading through GStreamer.

Run by ctest with GST_PLUGIN_PATH and GST_REGISTRY pointing into the build."""
import os
import shutil
import subprocess
import tempfile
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


def launch(*elements, timeout=120):
    return subprocess.run(["gst-launch-1.0", "-q", *elements], capture_output=True, text=True, timeout=timeout)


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
