import os
import pathlib
import re
import subprocess
import sys

import numpy as np

BUILD = pathlib.Path(os.environ["ZY_BUILD_DIR"])
SOURCE = pathlib.Path(os.environ["ZY_SOURCE_DIR"])


def readme_example():
    text = (SOURCE / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks, "the README has no Python example"
    return blocks[0]


def run_example(cwd, env):
    out = subprocess.run([sys.executable, "-c", readme_example()], cwd=cwd, env=env, capture_output=True,
                         text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def check_saved_frames(directory, stdout):
    lines = stdout.splitlines()
    saved = sorted(directory.glob("frame_*.npy"))
    assert len(lines) == len(saved) == 5
    for line, path in zip(lines, saved):
        number, mean = line.split()
        a = np.load(path)
        assert path.name == f"frame_{int(number):04d}.npy"
        assert a.dtype == np.uint16 and a.shape == (480, 640)
        assert abs(float(mean) - a.mean()) < 0.05


def test_the_readme_example_saves_frames_and_prints_their_mean(tmp_path):
    check_saved_frames(tmp_path, run_example(tmp_path, dict(os.environ)))


def test_the_installed_package_runs_the_example(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=240)
    site = prefix / os.environ["ZY_PYTHON_INSTALL_DIR"]
    assert sorted(p.name for p in (site / "zyapi").glob("*.py")) == sorted(
        p.name for p in (SOURCE / "python" / "zyapi").glob("*.py"))
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    where = subprocess.run([sys.executable, "-c", "import zyapi; print(zyapi.__file__)"], cwd=tmp_path, env=env,
                           capture_output=True, text=True, timeout=60)
    assert where.returncode == 0, where.stderr
    assert pathlib.Path(where.stdout.strip()).is_relative_to(site)
    work = tmp_path / "work"
    work.mkdir()
    check_saved_frames(work, run_example(work, env))
