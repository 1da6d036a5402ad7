"""Writes _zyapi.pyi and py.typed into a built zyapi package: every function, class, method and
property of the extension with its argument names and types, from the signatures the bindings give
pybind11, and the parameter names of the catalogue by type.

    make_stub.py PACKAGE_DIR      (the built package; its parent goes on sys.path)
"""

import pathlib
import re
import sys

PACKAGE = pathlib.Path(sys.argv[1]).resolve()
sys.path.insert(0, str(PACKAGE.parent))

from zyapi import _zyapi  # noqa: E402

# Where the C++ side hands over a plain Python object, the type it is.
RETURNS = {
    ("Frame", "array"): "NDArray[numpy.uint16]",
    ("Frame", "raw"): "memoryview | bytes",
    ("Frame", "array_into"): "NDArray[numpy.uint16]",
    ("Frame", "__array__"): "NDArray[numpy.uint16]",
    ("Device", "get"): "int | float | str",
    (None, "cameras"): "list[tuple[int, int, str, str]]",
    (None, "catalogue"): "list[tuple[str, str | None, bool, bool, bool, bool, list[str], str, str, str, str, float, "
                         "str, bool, tuple[str, str, str, str, bool] | None, list[tuple[int, str, str]]]]",
    (None, "limits"): "tuple[float, float, float]",
    (None, "resolve"): "tuple[str, float] | None",
}
ARGUMENTS = {
    ("Frame", "array_into", "out"): "NDArray[numpy.uint16]",
    ("Device", "set", "value"): "int | float | str",
    ("Stream", "__init__", "device"): "Device",
}
NAMES = {"zyapi._zyapi.": "", "handle": "object", "Tuple[": "tuple[", "List[": "list[", "Dict[": "dict[",
         "numpy.ndarray[numpy.uint16]": "NDArray[numpy.uint16]"}


def plain(text):
    for old, new in NAMES.items():
        text = text.replace(old, new)
    return text


def split_arguments(text):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "[(":
            depth += 1
        elif c in "])":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def signature(owner, name, doc):
    """The stub's 'def' line for a pybind11 docstring whose first line is name(arguments) -> result."""
    first = (doc or "").strip().splitlines()[0] if doc else ""
    m = re.match(r"^\w*\((.*)\) -> (.+)$", first)
    if m is None:
        raise SystemExit(f"make_stub: no signature for {owner}.{name}: {first!r}")
    arguments = []
    for a in split_arguments(m.group(1)):
        if a.startswith("*"):
            arguments.append(a.split(":")[0])
            continue
        arg, _, rest = a.partition(": ")
        if re.fullmatch(r"arg\d+", arg):
            raise SystemExit(f"make_stub: {owner}.{name} has an unnamed argument: give it py::arg")
        kind, _, default = rest.partition(" = ")
        kind = "" if arg == "self" else ARGUMENTS.get((owner, name, arg), plain(kind))
        text = arg + (f": {kind}" if kind else "")
        arguments.append(text + (" = ..." if default else ""))
    result = RETURNS.get((owner, name), plain(m.group(2)))
    return f"def {name}({', '.join(arguments)}) -> {result}"


def definition(indent, head, text):
    """A def with its docstring as its body, or '...'."""
    text = " ".join(line.strip() for line in (text or "").splitlines() if line.strip())
    text = text.replace("\\", "\\\\").replace('"', '\\"')
    if not text:
        return [f"{indent}{head}: ..."]
    return [f"{indent}{head}:", f'{indent}    """{text}"""']


def functions(owner, namespace, indent, static=False):
    out = []
    for name in sorted(vars(namespace)):
        value = vars(namespace)[name]
        if type(value).__name__ not in ("builtin_function_or_method", "instancemethod"):
            continue
        if name.startswith("__") and name not in ("__init__", "__array__", "__repr__"):
            continue
        if static:
            out.append(f"{indent}@staticmethod")
        doc = (value.__doc__ or "").strip()
        out += definition(indent, signature(owner, name, doc), "\n".join(doc.splitlines()[1:]))
    return out


def properties(owner, cls, indent):
    out = []
    for name in sorted(vars(cls)):
        value = vars(cls)[name]
        if not isinstance(value, property):
            continue
        m = re.search(r"-> (.+)$", (value.fget.__doc__ or "").strip().splitlines()[0])
        result = RETURNS.get((owner, name), plain(m.group(1)) if m else "object")
        text = value.__doc__ if value.__doc__ != value.fget.__doc__ else ""
        out += [f"{indent}@property"] + definition(indent, f"def {name}(self) -> {result}", text)
    return out


def parameter_names():
    by_type = {"int": [], "int64": [], "float": [], "string": [], None: []}
    for entry in _zyapi.catalogue():
        by_type[entry[1]].append(entry[0])
    aliases = [("IntParameter", by_type["int"] + by_type["int64"]), ("FloatParameter", by_type["float"]),
               ("TextParameter", by_type["string"]), ("CommandParameter", by_type[None])]
    out = ["# The catalogue's parameter names by the type of their value (commands take none)."]
    for alias, names in aliases:
        out.append(f"{alias} = Literal[{', '.join(repr(n) for n in sorted(names))}]")
    return out


def main():
    lines = ['"""The zyapi extension module (written by make_stub.py from the module itself)."""', "",
             "from typing import Literal", "", "import numpy", "from numpy.typing import NDArray", ""]
    lines += parameter_names() + [""]
    lines += functions(None, _zyapi, "")
    for name in sorted(vars(_zyapi)):
        cls = vars(_zyapi)[name]
        if not isinstance(cls, type):
            continue
        lines += ["", "", f"class {name}:"]
        if cls.__doc__:
            lines.append(f'    """{cls.__doc__.strip()}"""')
        lines += functions(name, cls, "    ") + properties(name, cls, "    ")
    lines += ["", "", "class _Emulator:", '    """zyapi._zyapi.emulator: the emulated machine\'s control panel."""']
    lines += functions("emulator", _zyapi.emulator, "    ", static=True)
    lines += ["", "", "emulator: _Emulator", ""]
    (PACKAGE / "_zyapi.pyi").write_text("\n".join(lines))
    (PACKAGE / "py.typed").write_text("")


main()
