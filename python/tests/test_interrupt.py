import os
import signal
import subprocess
import sys
import textwrap
import time

CHILD = textwrap.dedent("""
    import sys, zyapi
    from zyapi import emulator
    emulator.reset()
    emulator.add_camera()
    with zyapi.open(0) as cam:
        cam.set(width=640, height=480)
        emulator.set_step_mode(True)
        with cam.stream(timeout=None) as s:
            try:
                print("waiting", flush=True)
                next(s)
            except KeyboardInterrupt:
                print("interrupted", flush=True)
        emulator.set_step_mode(False)
        print("after", cam.grab().array.shape, flush=True)
""")


def test_ctrl_c_ends_a_blocked_wait():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "waiting\n"
        # Time frozen and no time-out: only the signal can end the wait.
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 0, err
    assert out == "interrupted\nafter (480, 640)\n"
