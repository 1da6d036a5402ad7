"""The package's exceptions: zyapi.Error, and a subclass for each kind of failure a caller handles."""


class Error(Exception):
    """A zyApi call failed: `status` is its status number, `name` the ZY_STATUS_ name,
    `sentence` what it means."""

    def __init__(self, status, name, sentence, call=None):
        self.status = status
        self.name = name
        self.sentence = sentence
        self.call = call
        where = f"{call}: " if call else ""
        super().__init__(f"{where}{status} ({name}): {sentence}")


class Timeout(Error, TimeoutError):
    """A wait ran out (status 10)."""


class Busy(Error):
    """The camera, an event type or a flash file is in use: by another program, or by this one
    (a camera still open, a stream still running); statuses 21, 112, 203."""


class BadArgument(Error):
    """The call was refused for its arguments: an unknown name, a value of the wrong type or out of
    range, a read-only or write-only parameter; statuses 11, 100, 101, 103, 104, 107, 109, 110."""


class NotSupported(Error):
    """This camera or library has not got what was asked for; statuses 12, 26, 49."""


class DeviceGone(Error):
    """The camera is not there (any more): unplugged, or its driver stopped answering; statuses 43, 56."""


_KINDS = {10: Timeout, 21: Busy, 112: Busy, 203: Busy, 12: NotSupported, 26: NotSupported, 49: NotSupported,
          43: DeviceGone, 56: DeviceGone}
_KINDS.update(dict.fromkeys((11, 100, 101, 103, 104, 107, 109, 110), BadArgument))


def error_for(status, name, sentence, call=None):
    """The exception for a status: its kind's subclass of Error, else Error itself."""
    return _KINDS.get(status, Error)(status, name, sentence, call)


class EmulatorError(RuntimeError):
    """A call of the emulator's control panel failed with a ZYEMU_ERR_ code."""

    def __init__(self, code, name, function):
        self.code = code
        self.name = name
        self.function = function
        super().__init__(f"{function}: {code} ({name})")
