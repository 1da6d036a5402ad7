"""The parameter catalogue: every name the library reads or writes, with unit, range, entries,
group and standard name; a camera's view of it adds what each parameter allows now."""

import collections
import collections.abc
import types

from . import _zyapi

Parameter = collections.namedtuple(
    "Parameter", "name type readable writable command hex suffixes description unit group standard_name "
                 "standard_scale user_set_feature host_path range entries")
Parameter.__doc__ = """One parameter: type is int, float or str (None for a command that takes no value);
command: writing runs an action and the value is ignored; hex: its text form is hexadecimal;
suffixes: the name modifiers a write accepts; unit of the library's value ("" when none); group;
standard_name (a standard feature name, or one of ours in its style) and standard_scale (a value under
that name is the library's times it); user_set_feature ("" when none); host_path: reads or writes a
host file; range: Range or None; entries: (Entry, ...) where the value is a code."""

Range = collections.namedtuple("Range", "min max inc rule dynamic")
Range.__doc__ = """Bounds as the catalogue gives them: numbers, or expressions over other parameters
when dynamic (ask a camera: cam.parameters[name].min)."""

Entry = collections.namedtuple("Entry", "value name description")

_TYPES = {"int": int, "int64": int, "float": float, "string": str, None: None}


class SettingsError(ValueError):
    """A settings file that cannot be applied; `line` is the entry's line (0: not one entry's).
    The camera is left as it was."""

    def __init__(self, message, line):
        super().__init__(message)
        self.line = line


def _load():
    entries = {}
    for (name, type_name, readable, writable, command, hexa, suffixes, description, unit, group, standard,
         scale, feature, host_path, rng, codes) in _zyapi.catalogue():
        entries[name] = Parameter(name, _TYPES[type_name], readable, writable, command, hexa, tuple(suffixes),
                                  description, unit, group, standard, scale, feature, host_path,
                                  Range(*rng) if rng else None, tuple(Entry(*c) for c in codes))
    return types.MappingProxyType(entries)


parameters = _load()
_standard = {p.standard_name: p.name for p in parameters.values()}


def resolve(name):
    """(library name, scale) for a library or standard name; (name, 1) when it is neither, for the
    library to refuse."""
    return _zyapi.resolve(name) or (name, 1)


class CameraParameter:
    """A catalogue entry of one camera: every field of Parameter, and min, max, inc as the
    camera allows them now (in the unit of the name it was looked up by)."""

    def __init__(self, device, name, parameter):
        self._device = device
        self._name = name
        self._parameter = parameter

    def __getattr__(self, field):
        return getattr(self._parameter, field)

    def limits(self):
        """(min, max, inc) now; None for a parameter without a range."""
        if self._parameter.range is None:
            return None
        return _zyapi.limits(self._device, self._name)

    def _bound(self, index):
        lim = self.limits()
        return None if lim is None else lim[index]

    min = property(lambda self: self._bound(0), doc="the smallest value allowed now (None without a range)")
    max = property(lambda self: self._bound(1), doc="the largest value allowed now (None without a range)")
    inc = property(lambda self: self._bound(2), doc="the step between allowed values now (0: any)")

    @property
    def accepted(self):
        """What a write accepts now, in words ("" when the catalogue knows no range)."""
        return _zyapi.accepted(self._device, self._name)

    def __repr__(self):
        return f"<zyapi.CameraParameter {self._name}>"


class CameraParameters(collections.abc.Mapping):
    """name -> CameraParameter; library and standard names are both looked up, library names listed."""

    def __init__(self, device):
        self._device = device

    def __getitem__(self, name):
        library_name = _standard.get(name, name)
        return CameraParameter(self._device, name, parameters[library_name])

    def __iter__(self):
        return iter(parameters)

    def __len__(self):
        return len(parameters)
