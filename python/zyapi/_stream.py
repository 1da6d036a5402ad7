"""Streams of frames and the callback thread."""

from __future__ import annotations

import asyncio
import threading
from typing import TYPE_CHECKING

from . import _zyapi

if TYPE_CHECKING:
    from collections.abc import Callable

    from ._zyapi import Frame


class Stream:
    """Frames of one acquisition. Iterating it (`for`, or `async for` in a coroutine) starts it;
    the acquisition stops after `count` frames, and close() (or the end of the `with` block) gives
    every buffer back: frames of a closed stream raise ValueError when their pixels are asked for."""

    def __init__(self, device: _zyapi.Device, count: int | None, buffers: int, timeout: float | None,
                 arrays: int = 0) -> None:
        if count is not None:
            if isinstance(count, bool) or not isinstance(count, int):
                raise TypeError("count is an int or None")
            if count < 1:
                raise ValueError("count must be at least 1")
        for name, value in (("buffers", buffers), ("arrays", arrays)):
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"{name} is an int")
        if arrays < 0:
            raise ValueError("arrays must be 0 (no pool) or more")
        if timeout is not None:
            timeout = float(timeout)
            if not timeout > 0:
                raise ValueError("timeout must be positive (or None: no limit)")
        self._count = count
        self._timeout = -1.0 if timeout is None else timeout
        self._stream = _zyapi.Stream(device, buffers, arrays)
        self._delivered = 0
        self._reader = None  # the thread taking frames for async iteration, and its queue
        self._queue = None

    @property
    def closed(self) -> bool:
        return self._stream.closed

    @property
    def frames(self) -> int:
        """Frames delivered so far."""
        return self._delivered

    @property
    def lost(self) -> int:
        """Frames this stream missed up to its last frame (no buffer free), by the frame numbers."""
        return self._stream.lost

    def start(self) -> None:
        """Starts the acquisition now (the first frame asked for starts it otherwise)."""
        self._stream.start()

    def __iter__(self) -> Stream:
        return self

    def __next__(self) -> Frame:
        if self._stream.closed:
            raise ValueError("the stream is closed")
        if self._count is not None and self._delivered >= self._count:
            self._stream.stop()
            raise StopIteration
        frame = self._stream.next(self._timeout)
        self._delivered += 1
        return frame

    def close(self) -> None:
        """Ends the acquisition and gives every buffer back; a wait in progress ends at once."""
        self._stream.close()
        if self._reader is not None and self._reader is not threading.current_thread():
            self._reader.join()

    def __enter__(self) -> Stream:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    # -- asyncio: `async for frame in cam.stream()`. A thread of the package waits for the frames and
    # hands each to the event loop, which never blocks; frames it took ahead hold their buffers.
    def __aiter__(self) -> Stream:
        return self

    async def __anext__(self) -> Frame:
        if self._queue is None:
            if self._stream.closed:
                raise ValueError("the stream is closed")
            self._queue = asyncio.Queue()
            self._reader = threading.Thread(target=self._read, args=(asyncio.get_running_loop(), self._queue),
                                            name="zyapi-stream-reader", daemon=True)
            self._reader.start()
        item = await self._queue.get()
        if isinstance(item, BaseException):
            self._queue.put_nowait(item)  # every later call ends the same way
            raise item
        self._delivered += 1
        return item

    def _read(self, loop, queue):
        taken = 0
        try:
            while self._count is None or taken < self._count:
                frame = self._stream.next(self._timeout)
                taken += 1
                loop.call_soon_threadsafe(queue.put_nowait, frame)
            self._stream.stop()
            end = StopAsyncIteration()
        except BaseException as e:  # noqa: B902 - handed to the iterating coroutine
            end = StopAsyncIteration() if self._stream.closed else e
        try:
            loop.call_soon_threadsafe(queue.put_nowait, end)
        except RuntimeError:  # the event loop has closed: nobody is left to tell
            pass

    async def __aenter__(self) -> Stream:
        return self

    async def __aexit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self._delivered} frames"
        return f"<zyapi.Stream {state}>"


class Acquisition:
    """A stream run on a thread of the package, calling callback(frame) for each frame."""

    def __init__(self, stream: Stream, callback: Callable[[Frame], object]) -> None:
        if not callable(callback):
            raise TypeError("the callback must be callable")
        self._stream = stream
        self._callback = callback
        self._stopping = threading.Event()
        self.error = None
        self._thread = threading.Thread(target=self._run, name="zyapi-acquisition", daemon=True)
        self._thread.start()

    @property
    def frames(self):
        return self._stream.frames

    @property
    def lost(self):
        return self._stream.lost

    @property
    def running(self):
        return self._thread.is_alive()

    def _run(self):
        try:
            for frame in self._stream:
                try:
                    self._callback(frame)
                finally:
                    frame.release()
                if self._stopping.is_set():
                    break
        except BaseException as e:  # noqa: B902 - reported to the owner through .error and wait()
            if not self._stopping.is_set():
                self.error = e
        finally:
            self._stream.close()

    def stop(self) -> None:
        """Ends the acquisition (a wait in progress ends at once) and waits for the thread."""
        self._stopping.set()
        self._stream.close()
        self._thread.join()

    def wait(self, timeout: float | None = None) -> bool:
        """Waits for the thread to end (count reached, or an error, raised here)."""
        self._thread.join(timeout)
        if self.error is not None:
            raise self.error
        return not self._thread.is_alive()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if self.error is not None and exc[0] is None:
            raise self.error
