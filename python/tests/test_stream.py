import threading
import time

import numpy as np
import pytest

import zyapi
from zyapi import emulator


def unpack12(raw, height, width):
    """The 12-bit payload layout, written out independently of the package."""
    b = np.frombuffer(raw, dtype=np.uint8).astype(np.uint16).reshape(-1, 3)
    pixels = np.empty((b.shape[0], 2), dtype=np.uint16)
    pixels[:, 0] = b[:, 0] | ((b[:, 1] & 0x0F) << 8)
    pixels[:, 1] = (b[:, 1] >> 4) | (b[:, 2] << 4)
    return pixels.reshape(height, width)


def test_frames_come_as_unpacked_uint16_arrays(cam):
    cam["test_image"] = 1
    x0, y0 = cam["offsetX"], cam["offsetY"]
    ramp = (np.arange(640)[None, :] + x0 + np.arange(480)[:, None] + y0) % 4096
    with cam.stream(count=3) as s:
        frames = list(s)
        for frame in frames:
            a = frame.array
            assert a.dtype == np.uint16 and a.shape == (480, 640)
            assert a.flags.c_contiguous and a.flags.writeable
            assert np.array_equal(a, ramp)
            assert len(frame.raw) == 640 * 480 * 3 // 2
            assert np.array_equal(unpack12(frame.raw, 480, 640), a)
            assert frame.complete and frame.lost == 0
            assert (frame.width, frame.height, frame.bits_per_pixel) == (640, 480, 12)
    numbers = [f.number for f in frames]
    stamps = [f.timestamp_us for f in frames]
    assert numbers == sorted(numbers) and len(set(numbers)) == 3
    assert stamps == sorted(stamps) and stamps[0] < stamps[-1]


def test_a_scene_frame_matches_its_raw_payload(cam):
    frame = cam.grab()
    assert np.array_equal(unpack12(frame.raw, 480, 640), frame.array)
    assert 0 < frame.array.mean() < 4096


def test_count_ends_the_stream_and_the_camera_streams_again(cam):
    with cam.stream(count=4) as s:
        assert len([f.number for f in s]) == 4
        assert s.frames == 4
    with cam.stream(count=2, buffers=2) as s:
        assert len(list(s)) == 2


def test_a_frame_of_a_closed_stream_raises_instead_of_reading_freed_memory(cam):
    with cam.stream(count=1) as s:
        frame = next(s)
        number = frame.number
    with pytest.raises(ValueError, match="closed"):
        frame.array
    with pytest.raises(ValueError, match="closed"):
        frame.raw
    assert frame.number == number
    with pytest.raises(ValueError):
        next(s)


def test_closing_the_camera_closes_its_streams(machine):
    cam = zyapi.open(0)
    cam.set(width=640, height=480)
    s = cam.stream()
    frame = next(s)
    cam.close()
    assert s.closed
    with pytest.raises(ValueError):
        frame.array


def test_grab_keeps_its_pixels(cam):
    frame = cam.grab()
    assert frame.array.shape == (480, 640)
    assert len(frame.raw) == 640 * 480 * 3 // 2


def test_released_frames_give_their_buffer_back(cam):
    with cam.stream(count=6, buffers=2) as s:
        for frame in s:
            frame.array
            frame.release()
            with pytest.raises(ValueError):
                frame.raw
        assert s.frames == 6


def test_a_wait_without_frames_times_out(cam):
    emulator.set_step_mode(True)
    with cam.stream(timeout=0.2) as s:
        with pytest.raises(zyapi.Error) as e:
            next(s)
    assert e.value.status == 10 and e.value.name == "ZY_STATUS_TIMEOUT"


@pytest.mark.parametrize("kwargs, error", [
    ({"buffers": 0}, ValueError),
    ({"buffers": 256}, ValueError),
    ({"buffers": "8"}, TypeError),
    ({"count": 0}, ValueError),
    ({"count": 2.5}, TypeError),
    ({"timeout": -1}, ValueError),
    ({"timeout": "long"}, ValueError),
])
def test_bad_stream_arguments(cam, kwargs, error):
    with pytest.raises(error):
        cam.stream(**kwargs)
    assert cam.grab().array.shape == (480, 640)


def test_the_gil_is_free_while_a_stream_waits(cam):
    emulator.set_step_mode(True)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        with cam.stream(timeout=0.5) as s:
            before = len(ticks)
            with pytest.raises(zyapi.Error):
                next(s)
            during = len(ticks) - before
    finally:
        stop.set()
        t.join()
    assert during >= 20


def test_callbacks_run_on_a_thread_of_the_package(cam):
    seen = []
    main = threading.get_ident()
    with cam.on_frame(lambda f: seen.append((f.number, f.array.shape, threading.get_ident())), count=5) as run:
        assert run.wait(timeout=30)
    assert len(seen) == 5
    assert all(shape == (480, 640) and tid != main for _, shape, tid in seen)
    assert run.frames == 5 and not run.running


def test_stop_ends_a_callback_acquisition_waiting_for_frames(cam):
    emulator.set_step_mode(True)
    run = cam.on_frame(lambda f: None)
    time.sleep(0.2)
    assert run.running
    run.stop()
    assert not run.running and run.error is None
    emulator.set_step_mode(False)
    assert cam.grab().array.shape == (480, 640)


def test_an_exception_in_the_callback_ends_the_acquisition_and_is_raised_by_wait(cam):
    def fail(frame):
        raise RuntimeError("bad frame")

    run = cam.on_frame(fail)
    with pytest.raises(RuntimeError, match="bad frame"):
        run.wait(timeout=30)
    assert not run.running
    assert cam.grab().array.shape == (480, 640)


def test_a_refused_second_stream_leaves_the_running_one_untouched(cam):
    with cam.stream(timeout=5.0) as first:
        next(first).release()
        with pytest.raises(zyapi.Error) as e:
            cam.stream()
        assert e.value.status == 112
        for _ in range(5):
            assert next(first).complete


def test_lost_counts_the_frames_missing_in_this_stream_only(cam, machine):
    emulator.set_step_mode(True)
    period = emulator.dma_status(machine[0])["frame_period_us"]

    def frame(s):
        emulator.advance_us(period)
        return next(s)

    for run in range(3):
        with cam.stream(buffers=2, timeout=5.0) as s:
            s.start()
            seen = []
            for _ in range(3):
                f = frame(s)
                seen.append((f.lost, f.camera_lost))
                f.release()
            assert [lost for lost, _ in seen] == [0, 0, 0] and s.lost == 0
            assert seen[0][1] >= 5 * run  # the camera's own count runs on between streams
        emulator.advance_us(5 * period)
    with cam.stream(buffers=2, timeout=5.0) as s:
        s.start()
        held = [frame(s), frame(s)]
        emulator.advance_us(3 * period)  # no buffer free: three frames lost
        for f in held:
            f.release()
        assert frame(s).lost == 3 and s.lost == 3


def test_array_into_unpacks_into_the_callers_array(cam):
    cam["test_image"] = 1
    out = np.zeros((480, 640), dtype=np.uint16)
    flat = np.zeros(480 * 640, dtype=np.uint16)
    with cam.stream(count=2) as s:
        frame = next(s)
        assert frame.array_into(out) is out
        assert np.array_equal(out, frame.array)
        frame.array_into(flat)
        assert np.array_equal(flat.reshape(480, 640), out)
        for bad, error in [(np.zeros((480, 640), np.int32), TypeError), (out.tolist(), TypeError),
                           (np.zeros((480, 639), np.uint16), ValueError), (np.zeros((640, 960), np.uint16)[:, ::2], ValueError),
                           (np.zeros((480, 640), np.uint16)[::-1], ValueError)]:
            with pytest.raises(error):
                frame.array_into(bad)
        frame.release()
        with pytest.raises(ValueError):
            frame.array_into(out)
    kept = cam.grab()
    kept.array_into(out)
    assert np.array_equal(out, kept.array)


def test_a_pool_of_arrays_is_reused_but_never_under_a_holder(cam):
    cam["test_image"] = 1
    with cam.stream(count=12, buffers=2, arrays=2) as s:
        first = next(s)
        held = first.array
        copy = held.copy()
        first.release()
        seen = set()
        for frame in s:
            a = frame.array
            assert a is not held
            seen.add(id(a))
            frame.release()
            del a
        assert len(seen) == 1  # dropped each time, the same array came back
        assert np.array_equal(held, copy)
    with pytest.raises(ValueError):
        cam.stream(arrays=-1)


def test_raw_is_a_view_of_the_buffer_that_ends_with_the_frame(cam, machine):
    emulator.set_step_mode(True)
    period = emulator.dma_status(machine[0])["frame_period_us"]
    with cam.stream(buffers=1, timeout=0.3) as s:
        s.start()
        emulator.advance_us(period)
        frame = next(s)
        raw = frame.raw
        assert isinstance(raw, memoryview) and raw.readonly and len(raw) == 640 * 480 * 3 // 2
        assert frame.raw is raw
        pixels = np.frombuffer(raw, dtype=np.uint8)  # shares the buffer
        before = pixels.copy()
        frame.release()
        with pytest.raises(ValueError):
            frame.raw
        # The array made from the view keeps the one buffer out of the queue: no frame, the bytes stay.
        emulator.advance_us(period)
        with pytest.raises(zyapi.Error) as e:
            next(s)
        assert e.value.status == 10
        assert np.array_equal(pixels, before)
        del pixels, raw
        emulator.advance_us(period)
        next(s).release()
    # Without exports the view ends at once.
    with cam.stream(buffers=1, timeout=0.3) as s:
        s.start()
        emulator.advance_us(period)
        frame = next(s)
        raw = frame.raw
        del frame  # dropping the frame releases it
        with pytest.raises(ValueError):
            raw[0]
        emulator.advance_us(period)
        next(s).release()


def test_async_for_takes_frames_while_the_event_loop_runs(cam, machine):
    import asyncio
    emulator.set_step_mode(True)
    period = emulator.dma_status(machine[0])["frame_period_us"]

    async def main():
        ticks = 0
        done = asyncio.Event()

        async def board():  # frames come only as this coroutine moves time on
            nonlocal ticks
            while not done.is_set():
                ticks += 1
                emulator.advance_us(period)
                await asyncio.sleep(0.005)

        mover = asyncio.create_task(board())
        numbers = []
        async with cam.stream(count=4, buffers=2, timeout=10.0) as s:
            async for frame in s:
                assert frame.array.shape == (480, 640)
                numbers.append(frame.number)
                frame.release()
            assert s.frames == 4
        done.set()
        await mover
        return numbers, ticks

    numbers, ticks = asyncio.run(main())
    assert len(numbers) == 4 and numbers == sorted(numbers) and ticks >= 4


def test_a_cancelled_async_wait_leaves_the_stream_working_and_errors_reach_the_coroutine(cam, machine):
    import asyncio
    emulator.set_step_mode(True)
    period = emulator.dma_status(machine[0])["frame_period_us"]

    async def main():
        async with cam.stream(buffers=2, timeout=10.0) as s:
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(s.__anext__(), 0.2)  # time frozen: no frame
            emulator.advance_us(period)
            first = await asyncio.wait_for(s.__anext__(), 10)
            first.release()
        async with cam.stream(buffers=2, timeout=0.2) as s:
            with pytest.raises(zyapi.Timeout):
                await s.__anext__()
            with pytest.raises(zyapi.Timeout):
                await s.__anext__()

    asyncio.run(main())
