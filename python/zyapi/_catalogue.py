"""The parameter catalogue: every name the library reads or writes."""

import collections
import types

from . import _zyapi

Parameter = collections.namedtuple("Parameter", "name type readable writable command hex suffixes description")
Parameter.__doc__ = """One parameter: type is int, float or str (None for a command that takes no value);
command: writing runs an action and the value is ignored; hex: its text form is hexadecimal;
suffixes: the name modifiers a write accepts."""

_TYPES = {"int": int, "int64": int, "float": float, "string": str, None: None}


def _load():
    entries = {}
    for name, type_name, readable, writable, command, hexa, suffixes, description in _zyapi.catalogue():
        entries[name] = Parameter(name, _TYPES[type_name], readable, writable, command, hexa, tuple(suffixes),
                                  description)
    return types.MappingProxyType(entries)


parameters = _load()
