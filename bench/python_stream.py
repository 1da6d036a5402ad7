#!/usr/bin/python3
"""Python streaming against the C streaming loop, side by side in one run.

    bench/python_stream.py [BUILD_DIR]      (default: build; needs bench_stream_loop and the zyapi package)

For 640 x 480 and 2048 x 2048 windows of the emulated CMV20000 camera: the C loop of the README
(bench_stream_loop) and the zyapi package (cam.stream with every frame unpacked into a numpy
array) each take a run of frames; frames per second, the camera's nominal rate and frames lost
during the run are printed for both, then the ratios. Then, for full frames (5120 x 3840), the time of
frame.array (a new array per frame), frame.array from a stream's pool of arrays and
frame.array_into(out) against the bare C unpack of the camera's frames as a client stream delivers
them (bench_client_unpack), each the mean of its frames, both in step mode.
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"
sys.path.insert(0, str(BUILD / "python"))
os.environ.pop("ZYEMU_CAMERAS", None)
os.environ.pop("ZYEMU_FLASH_DIR", None)

import zyapi  # noqa: E402
from zyapi import emulator  # noqa: E402

# Frames per run: about two seconds at each window's nominal rate.
CASES = {(640, 480): 200, (2048, 2048): 60}


def c_path():
    # The library prints to standard output: the results go to a file of their own.
    with tempfile.TemporaryDirectory() as d:
        report = pathlib.Path(d) / "c.json"
        subprocess.run([str(BUILD / "bin" / "bench_stream_loop"), f"--benchmark_out={report}",
                        "--benchmark_out_format=json"], capture_output=True, check=True)
        benchmarks = json.loads(report.read_text())["benchmarks"]
    results = {}
    for b in benchmarks:
        width, height = (int(v) for v in b["name"].split("/")[1:3])
        results[(width, height)] = {k: b[k] for k in ("fps", "nominal_fps", "lost", "frames")}
    return results


def python_path(width, height, frames):
    emulator.reset()
    camera = emulator.add_camera()
    with zyapi.open(0) as cam:
        cam.set(width=width, height=height, exposure=2000)
        nominal = 1e6 / emulator.frame_info(camera)["frame_period_us"]
        received = 0
        with cam.stream(count=frames, buffers=8, timeout=2.0) as stream:
            for frame in stream:
                frame.array
                if received == 0:
                    start, lost_first = time.perf_counter(), frame.lost
                lost_last = frame.lost
                received += 1
                frame.release()
            seconds = time.perf_counter() - start
    return {"fps": (received - 1) / seconds, "nominal_fps": nominal, "lost": lost_last - lost_first,
            "frames": received}


FULL = (5120, 3840)
FULL_FRAMES = 40  # as many as the C benchmark's streamed run takes


def c_unpack_us():
    """The bare C unpack of a full frame: of the emulated camera's frames as a client stream delivers
    them (step mode, as here), and of an input in the caches."""
    with tempfile.TemporaryDirectory() as d:
        report = pathlib.Path(d) / "u.json"
        subprocess.run([str(BUILD / "bin" / "bench_client_unpack"), f"--benchmark_out={report}",
                        "--benchmark_out_format=json",
                        f"--benchmark_filter=^unpack12(_streamed)?/{FULL[0]}x{FULL[1]}"],
                       capture_output=True, check=True)
        results = {}
        for b in json.loads(report.read_text())["benchmarks"]:
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
            results[b["name"].split("/")[0]] = b["real_time"] * scale
    return results["unpack12_streamed"], results["unpack12"]


def python_unpack_us(mode):
    import numpy as np
    emulator.reset()
    camera = emulator.add_camera()
    times = []
    with zyapi.open(0) as cam:
        cam.set(width=FULL[0], height=FULL[1], exposure=2000)
        out = np.empty((FULL[1], FULL[0]), dtype=np.uint16)
        out.fill(0)  # its pages mapped before the timing, as the C benchmark's output is
        # Step mode: the board writes each frame when told, not while the frame before is unpacked, so
        # the memory traffic is the unpacker's alone, as in the bare C unpack.
        emulator.set_step_mode(True)
        period = emulator.frame_info(camera)["frame_period_us"]
        with cam.stream(count=FULL_FRAMES, buffers=4, timeout=5.0, arrays=2 if mode == "pool" else 0) as stream:
            stream.start()
            for _ in range(FULL_FRAMES):
                emulator.advance_us(period)
                frame = next(stream)
                t = time.perf_counter()
                if mode == "into":
                    frame.array_into(out)
                else:
                    frame.array
                times.append((time.perf_counter() - t) * 1e6)
                frame.release()
        emulator.set_step_mode(False)
    return sum(times) / len(times)  # the mean, as Google Benchmark gives the C figures


def unpacking():
    bare, warm = c_unpack_us()
    print(f"\nfull frame {FULL[0]} x {FULL[1]}, microseconds per frame (mean of {FULL_FRAMES}):")
    print(f"{'bare C unpack':>24} {bare:>10.0f}   (input in the caches: {warm:.0f})")
    results = {}
    for mode, name in (("new", "frame.array"), ("pool", "frame.array, pool"), ("into", "frame.array_into(out)")):
        results[mode] = python_unpack_us(mode)
        print(f"{name:>24} {results[mode]:>10.0f}")
    return bare, warm, results


def main():
    c = c_path()
    py = {size: python_path(*size, frames) for size, frames in CASES.items()}
    print(f"{'window':>10} {'path':>7} {'frames':>7} {'fps':>8} {'nominal':>8} {'lost':>5}")
    for size in CASES:
        for name, r in (("C", c[size]), ("Python", py[size])):
            print(f"{size[0]:>4} x {size[1]:<4} {name:>7} {int(r['frames']):>7} {r['fps']:>8.2f} "
                  f"{r['nominal_fps']:>8.2f} {int(r['lost']):>5}")
    print()
    for size in CASES:
        p, b = py[size], c[size]
        print(f"{size[0]} x {size[1]}: Python/C fps {p['fps'] / b['fps']:.3f}, "
              f"Python/nominal {p['fps'] / p['nominal_fps']:.3f}, C/nominal {b['fps'] / b['nominal_fps']:.3f}, "
              f"lost Python {int(p['lost'])} vs C {int(b['lost'])}")
    bare, warm, results = unpacking()
    print()
    # The same frames, delivered the same way: the bare unpack's cost on them.
    for mode, name in (("new", "frame.array"), ("pool", "frame.array from a pool"),
                       ("into", "frame.array_into(out)")):
        print(f"ratio python {name} / bare C unpack of a streamed frame, full frame: {results[mode] / bare:.3f}")


if __name__ == "__main__":
    main()
