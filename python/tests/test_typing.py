import ast
import os
import pathlib

import zyapi
from zyapi import _zyapi

PACKAGE = pathlib.Path(os.environ["ZY_BUILD_DIR"]) / "python" / "zyapi"


def stub():
    return ast.parse((PACKAGE / "_zyapi.pyi").read_text())


def defined(body):
    """name -> its def (the last one: a property's getter) for a module's or a class's body."""
    return {node.name: node for node in body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}


def test_the_package_is_marked_typed_and_its_stub_names_every_binding():
    assert (PACKAGE / "py.typed").exists()
    tree = defined(stub().body)

    def public(ns):
        """The bound functions, methods and properties (a class without a constructor has none bound)."""
        return {n for n, v in vars(ns).items()
                if (not n.startswith("_") or n in ("__init__", "__array__", "__repr__"))
                and (isinstance(v, property) or type(v).__name__ in ("builtin_function_or_method", "instancemethod"))}

    assert {n for n in public(_zyapi) if n != "emulator"} <= set(tree)
    for cls in (_zyapi.Device, _zyapi.Frame, _zyapi.Stream):
        members = defined(tree[cls.__name__].body)
        assert public(cls) <= set(members), cls.__name__
    emulator = defined(tree["_Emulator"].body)
    assert public(_zyapi.emulator) <= set(emulator)
    assert len(public(_zyapi.Frame)) > 15 and len(public(_zyapi.emulator)) > 20


def test_every_argument_has_its_name_and_every_function_a_type():
    for node in ast.walk(stub()):
        if isinstance(node, ast.FunctionDef):
            for a in node.args.args:
                assert not a.arg.startswith("arg"), f"{node.name}: {a.arg}"
                assert a.arg == "self" or a.annotation is not None, f"{node.name}: {a.arg}"
            assert node.returns is not None, node.name
    frame = defined(defined(stub().body)["Frame"].body)
    assert ast.unparse(frame["array"].returns) == "NDArray[numpy.uint16]"
    assert [a.arg for a in frame["array_into"].args.args] == ["self", "out"]
    assert ast.unparse(defined(defined(stub().body)["Stream"].body)["next"].returns) == "Frame"


def test_the_parameter_names_by_type_are_the_catalogues():
    aliases = {}
    for node in stub().body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Subscript):
            elements = node.value.slice.elts if isinstance(node.value.slice, ast.Tuple) else [node.value.slice]
            aliases[node.targets[0].id] = {e.value for e in elements}
    by_type = {int: "IntParameter", float: "FloatParameter", str: "TextParameter", None: "CommandParameter"}
    for name, p in zyapi.parameters.items():
        assert name in aliases[by_type[p.type]], name
    assert sum(map(len, aliases.values())) == len(zyapi.parameters)


def test_every_frame_property_has_a_docstring():
    for name, value in vars(zyapi.Frame).items():
        if isinstance(value, property):
            assert value.__doc__ and not value.__doc__.startswith("(arg0"), name
