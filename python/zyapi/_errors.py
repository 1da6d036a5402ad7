"""The package's exceptions."""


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


class EmulatorError(RuntimeError):
    """A call of the emulator's control panel failed with a ZYEMU_ERR_ code."""

    def __init__(self, code, name, function):
        self.code = code
        self.name = name
        self.function = function
        super().__init__(f"{function}: {code} ({name})")
