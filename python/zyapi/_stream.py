"""Streams of frames and the callback thread."""

import threading

from . import _zyapi


class Stream:
    """Frames of one acquisition. Iterating starts it; the acquisition stops after `count`
    frames, and close() (or the end of the `with` block) gives every buffer back: frames of a
    closed stream raise ValueError when their pixels are asked for."""

    def __init__(self, device, count, buffers, timeout, arrays=0):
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

    @property
    def closed(self):
        return self._stream.closed

    @property
    def frames(self):
        """Frames delivered so far."""
        return self._delivered

    @property
    def lost(self):
        """Frames the camera lost in this acquisition (no buffer free), as its last frame said."""
        return self._stream.lost

    def start(self):
        """Starts the acquisition now (the first frame asked for starts it otherwise)."""
        self._stream.start()

    def __iter__(self):
        return self

    def __next__(self):
        if self._stream.closed:
            raise ValueError("the stream is closed")
        if self._count is not None and self._delivered >= self._count:
            self._stream.stop()
            raise StopIteration
        frame = self._stream.next(self._timeout)
        self._delivered += 1
        return frame

    def close(self):
        self._stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        state = "closed" if self.closed else f"{self._delivered} frames"
        return f"<zyapi.Stream {state}>"


class Acquisition:
    """A stream run on a thread of the package, calling callback(frame) for each frame."""

    def __init__(self, stream, callback):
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

    def stop(self):
        """Ends the acquisition (a wait in progress ends at once) and waits for the thread."""
        self._stopping.set()
        self._stream.close()
        self._thread.join()

    def wait(self, timeout=None):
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
