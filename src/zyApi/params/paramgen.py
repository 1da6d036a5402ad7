#!/usr/bin/env python3
"""paramgen.py DESCRIPTION OUTDIR: everything the build derives from the parameter description.

OUTDIR/ParamGetRows.inc, ParamSetRows.inc, ParamModifierRows.inc   rows of the library's tables
OUTDIR/USL_FeatureRows.inc                                         the user set feature map
OUTDIR/CatalogueData.cpp                                           the client layer's catalogue
OUTDIR/parameters.json, OUTDIR/zyApi.xml                           installed under share/zyApi
OUTDIR/GevFeatureRows.inc, OUTDIR/GevXml.inc                       zygev's feature table and its XML

A description entry that does not fit (unknown form or act, a user set feature without an
operation, a range over an unknown name, ...) stops the build with the entry's name.
"""
import json
import re
import sys
import tomllib

GROUPS = ["ImageFormat", "Acquisition", "ExposureGain", "IO", "Device", "Flash", "Lens"]
GET_FORMS = {  # form -> (catalogue type, hex)
    "U32Int": ("int", False), "U32Hex": ("int", True), "U32Float": ("float", False),
    "I32Float": ("float", False), "F32": ("float", False), "U64": ("int64", False),
    "U64Hex": ("int64", True), "Text": ("string", False), "LcU8Int64": ("int", False),
    "LcU8": ("int", False), "LcU16": ("int", False), "LcF32": ("float", False),
}
SET_ACTS = {  # act -> (type, command, refusal)
    "ReadOnly": (None, False, True), "Unsupported": (None, False, True), "SalInt": ("int", False, False),
    "SalFreq": ("float", False, False), "MetadataSelector": ("int", False, False),
    "FileSelector": ("int", False, False), "FileKey": ("int", False, False),
    "FileWrite": ("string", False, False), "FileRead": ("string", False, False),
    "UserSetSelector": ("int", False, False), "UserSetLoad": ("int", True, False),
    "UserSetSave": ("int", True, False), "LcEnable": ("int", False, False),
    "LcFStopVal": ("float", False, False), "LcFStopCount": ("int", False, False),
    "LcMoveFocus": ("int", False, False), "LcCommand": ("int", True, False), "LcIsEnable": ("int", False, False),
}
KEYS = {"description", "get", "set", "modifiers", "group", "unit", "standard", "standard_scale", "standard_unit",
        "user_set", "host_path", "range", "entries", "xml_float"}
FUNCTIONS = {"min", "max", "gcd", "lcm", "floor", "ceil", "trunc"}
MODEL_NAMES = {"SensorWidth", "SensorHeight"}

# The register map of the GenICam description: one block from BASE, every register 4-byte aligned,
# in description order (parameters, then the server's own features); strings take STRING_LENGTH bytes.
# 0x8000 keeps the block below 0x10000, where a GigE Vision device commonly keeps its XML file.
BASE = 0x8000
STRING_LENGTH = 64


class Bad(Exception):
    pass


def fail(name, why):
    raise Bad('parameter "%s": %s' % (name, why))


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def number_or_expr(name, text, names):
    """Checks an expression of a range; True when it depends on the camera."""
    tokens = re.findall(r"[A-Za-z_][A-Za-z_0-9]*|\d+(?:\.\d+)?|[-+*/(),]|\S", text)
    dynamic = False
    for t in tokens:
        if re.match(r"[A-Za-z_]", t):
            if t in FUNCTIONS:
                continue
            if t in MODEL_NAMES or t in names:
                dynamic = True
                continue
            fail(name, "the range names \"%s\", which is no parameter" % t)
        elif not re.match(r"\d|[-+*/(),]", t):
            fail(name, "the range has \"%s\"" % t)
    return dynamic


def load(path):
    with open(path, "rb") as f:
        doc = tomllib.load(f)
    features = doc.pop("user_set_features")
    params = []
    for name, p in doc.items():
        unknown = set(p) - KEYS
        if unknown:
            fail(name, "unknown field %s" % ", ".join(sorted(unknown)))
        if "description" not in p or "group" not in p or "standard" not in p:
            fail(name, "description, group and standard are required")
        if p["group"] not in GROUPS:
            fail(name, "group \"%s\" is none of %s" % (p["group"], ", ".join(GROUPS)))
        p["name"] = name
        params.append(p)
    names = {p["name"] for p in params}
    standards = {}
    for p in params:
        derive(p, names)
        s = p["standard"]
        if s in standards or s in names:
            fail(p["name"], "standard name \"%s\" is taken" % s)
        standards[s] = p["name"]
    return params, features


def derive(p, names):
    """The catalogue's view of one entry: type, access, suffixes, range."""
    name = p["name"]
    get, st = p.get("get"), p.get("set")
    p["readable"] = get is not None and get != "none"
    p["hex"] = False
    p["type"] = "none"
    if p["readable"]:
        if get.get("form") not in GET_FORMS:
            fail(name, "get form \"%s\" is unknown" % get.get("form"))
        if ("sal" in get) == ("lens" in get):
            fail(name, "get names one reader, sal or lens")
        if get["form"].startswith("Lc") != ("lens" in get):
            fail(name, "a lens form takes a lens reader, the others a sal one")
        p["type"], p["hex"] = GET_FORMS[get["form"]]
    elif get is not None and get != "none":
        fail(name, "get is \"none\" or a table")
    p["writable"] = False
    p["command"] = False
    if st is not None:
        if st.get("act") not in SET_ACTS:
            fail(name, "set act \"%s\" is unknown" % st.get("act"))
        stype, command, refusal = SET_ACTS[st["act"]]
        if st["act"] in ("SalInt", "MetadataSelector") and "sal" not in st:
            fail(name, "set act %s needs its sal setter" % st["act"])
        if st["act"] == "LcCommand" and "lens" not in st:
            fail(name, "set act LcCommand needs its lens command")
        p["writable"] = not refusal
        p["command"] = command
        if p["type"] == "none" and p["writable"]:
            p["type"] = stype
    if not p["readable"] and not p["writable"] and (get is None or st is None):
        if get is None and st is None:
            fail(name, "neither get nor set")
    p["suffixes"] = ([":value"] + p.get("modifiers", [])) if p["writable"] else []
    if p.get("modifiers") and not p["writable"]:
        fail(name, "modifiers on a name that cannot be written")
    if p.get("user_set") and (st is None or st["act"] not in ("SalInt", "MetadataSelector", "SalFreq")):
        fail(name, "user_set \"%s\" needs a SAL setter in its set row" % p["user_set"])
    r = p.get("range")
    if r is not None:
        for k in ("min", "max", "inc"):
            if k not in r:
                fail(name, "range without %s" % k)
        p["dynamic"] = any([number_or_expr(name, r[k], names) for k in ("min", "max", "inc")])
        for k in ("xml_min", "xml_inc"):
            if k in r:
                number_or_expr(name, r[k], names)
    for e in p.get("entries", []):
        if set(e) != {"value", "name", "description"}:
            fail(name, "an entry is { value, name, description }")
    if p.get("host_path") and p["type"] != "string":
        fail(name, "host_path on a name that takes no text")


# ---- the library's tables ----

def get_rows(params):
    out = []
    for p in params:
        g = p.get("get")
        if g is None:
            continue
        if g == "none":
            out.append("GET_NONE(%s)," % c_string(p["name"]))
            continue
        call = c_string(g["call"]) if "call" in g else "nullptr"
        if "sal" in g:
            out.append("GET_SAL(%s, %s, %s, %s)," % (c_string(p["name"]), g["form"], g["sal"], call))
        else:
            out.append("GET_LENS(%s, %s, %s, %s)," % (c_string(p["name"]), g["form"], g["lens"], call))
    return out


def set_rows(params):
    out = []
    for p in params:
        s = p.get("set")
        if s is None:
            continue
        n = c_string(p["name"])
        if s["act"] == "ReadOnly":
            out.append("SET_RO(%s)," % n)
        elif s["act"] == "SalInt":
            out.append("SET_SAL(%s, %s)," % (n, s["sal"]))
        elif s["act"] == "MetadataSelector":
            out.append("SET_SLOT(%s, MetadataSelector, %s)," % (n, s["sal"]))
        elif s["act"] == "LcCommand":
            out.append("SET_LC(%s, %s)," % (n, s["lens"]))
        else:
            out.append("SET_ACT(%s, %s)," % (n, s["act"]))
    return out


def modifier_rows(params):
    return ["{%s, %s}," % (c_string(m), c_string(p["name"])) for p in params for m in p.get("modifiers", [])]


def feature_rows(params, features):
    by_feature = {p["user_set"]: p for p in params if p.get("user_set")}
    order = features["order"]
    rows = []
    for f in order:
        if f in by_feature:
            s = by_feature[f]["set"]
            if s["act"] == "SalFreq":
                rows.append("USL_Feature{%s, USL_FEATURE_FLOAT, nullptr, &salhand::SetFreq, nullptr}," % c_string(f))
            else:
                rows.append("intFeature(%s, &salhand::%s)," % (c_string(f), s["sal"]))
        elif f in features and "float_bits" in features[f]:
            rows.append("USL_Feature{%s, USL_FEATURE_FLOAT, nullptr, nullptr, &salhand::%s}," %
                        (c_string(f), features[f]["float_bits"]))
        else:
            raise Bad('user set feature "%s": no parameter names it and it has no operation' % f)
    for f in by_feature:
        if f not in order:
            fail(by_feature[f]["name"], "user_set \"%s\" is not in user_set_features.order" % f)
    return rows


# ---- the GenICam register map ----

SERVER_FEATURES = [  # name, kind, group, description, extra
    ("SensorWidth", "int", "ImageFormat", "columns of the model's sensor", {"access": "RO"}),
    ("SensorHeight", "int", "ImageFormat", "lines of the model's sensor", {"access": "RO"}),
    ("WidthMax", "int", "ImageFormat", "largest width at the present offset", {"access": "RO"}),
    ("HeightMax", "int", "ImageFormat", "largest height at the present offset", {"access": "RO"}),
    ("PixelFormat", "enum", "ImageFormat", "format of the delivered pixels",
     {"entries": [(0x01080001, "Mono8", "8 bits per pixel"), (0x010C0047, "Mono12p", "12 bits per pixel, packed"),
                  (0x01100007, "Mono16", "16 bits per pixel")]}),
    ("PayloadSize", "int", "Acquisition", "bytes of one frame's payload", {"access": "RO"}),
    ("AcquisitionMode", "enum", "Acquisition", "how many frames a start acquires",
     {"entries": [(0, "Continuous", "frames until the stop"), (1, "SingleFrame", "one frame"),
                  (2, "MultiFrame", "AcquisitionFrameCount frames")]}),
    ("AcquisitionStart", "command", "Acquisition", "starts the acquisition", {}),
    ("AcquisitionStop", "command", "Acquisition", "stops the acquisition", {}),
    ("TriggerSoftware", "command", "Acquisition", "a software trigger for the selected trigger", {}),
    ("TLParamsLocked", "int", "Device", "transport parameters locked while streaming (0 or 1)", {}),
    ("GevSCPSPacketSize", "int", "Device", "stream channel packet size in bytes", {}),
]


def genicam_kind(p):
    if p["command"] or p["type"] == "none":  # a command this camera refuses is still one (DeviceReset)
        return "command"
    if p.get("entries"):
        return "enum"
    if p.get("xml_float"):
        return "float"
    # Counters and codes the library reads out as floats are whole numbers: integers, as the standard's.
    if isinstance(p.get("get"), dict) and p["get"]["form"] in ("U32Float", "I32Float"):
        return "int"
    return {"int": "int", "int64": "int", "float": "float", "string": "string"}.get(p["type"])


def register_map(params):
    address = BASE
    features = []
    for p in params:
        kind = genicam_kind(p)
        if p.get("host_path") or kind is None:
            continue
        length = STRING_LENGTH if kind == "string" else 8 if p["type"] == "int64" else 4
        g = {"name": p["standard"], "address": address, "length": length, "kind": kind}
        if p.get("standard_scale", 1) != 1:
            g["scale"] = p["standard_scale"]
        p["genicam"] = g
        features.append((g, p))
        address += (length + 3) // 4 * 4
    for name, kind, group, description, extra in SERVER_FEATURES:
        g = {"name": name, "address": address, "length": 4, "kind": kind, "server": True}
        features.append((g, {"name": None, "group": group, "description": description, "readable": kind != "command",
                             "writable": True, "command": kind == "command", **extra}))
        address += 4
    return features


# ---- outputs ----

def jtext(v):
    return json.dumps(v, ensure_ascii=False)


def range_json(p):
    r = p.get("range")
    if r is None:
        return None
    out = {}
    for k in ("min", "max", "inc"):
        try:
            v = float(r[k])
            out[k] = int(v) if v == int(v) else v
        except ValueError:
            out[k] = r[k]
    rule = r.get("rule") or "between %s and %s" % (r["min"], r["max"]) + (
        "" if r["inc"] in ("0", "1") else " in steps of %s" % r["inc"])
    out["rule"] = rule
    out["dynamic"] = p["dynamic"]
    return out


def catalogue_json(params, features):
    lines = []
    for p in params:
        head = "{\"name\": %s, \"type\": %s, \"readable\": %s, \"writable\": %s, \"command\": %s, \"hex\": %s, " \
               "\"suffixes\": %s, \"description\": %s" % (
                   jtext(p["name"]), jtext(p["type"]), jtext(p["readable"]), jtext(p["writable"]),
                   jtext(p["command"]), jtext(p["hex"]), jtext(p["suffixes"]), jtext(p["description"]))
        more = {"unit": p.get("unit", ""), "group": p["group"], "standard_name": p["standard"]}
        if p.get("standard_scale", 1) != 1:
            more["standard_scale"] = p["standard_scale"]
            more["standard_unit"] = p["standard_unit"]
        r = range_json(p)
        if r is not None:
            more["range"] = r
        if p.get("entries"):
            more["entries"] = p["entries"]
        if p.get("user_set"):
            more["user_set_feature"] = p["user_set"]
        if p.get("host_path"):
            more["host_path"] = True
        if "genicam" in p:
            more["genicam"] = p["genicam"]
        lines.append("    " + head + "".join(", %s: %s" % (jtext(k), jtext(v)) for k, v in more.items()) + "}")
    regs = []
    for g, p in features:
        regs.append("    " + jtext(dict(g, parameter=p["name"]) if p["name"] else g))
    return ("{\n  \"parameters\": [\n" + ",\n".join(lines) + "\n  ],\n  \"register_map\": {\"base\": %d, " \
            "\"endianness\": \"big\", \"features\": [\n" % BASE + ",\n".join(regs) + "\n  ]}\n}\n")


GEV_KINDS = {"int": "Int", "float": "Float", "string": "String", "command": "Command", "enum": "Enum"}


def gev_rows(features):
    # zygev's table: {name, address, length, kind, parameter or nullptr (the server's own), readable, writable, scale}
    rows = []
    for g, p in features:
        writable = p["writable"] and p.get("access") != "RO"
        rows.append("{%s, 0x%X, %d, Kind::%s, %s, %s, %s, %r}," % (
            c_string(g["name"]), g["address"], g["length"], GEV_KINDS[g["kind"]],
            c_string(p["name"]) if p["name"] else "nullptr", "true" if p["readable"] else "false",
            "true" if writable else "false", float(g.get("scale", 1))))
    return rows


def catalogue_cpp(params, json_text):
    types = {"int": "Int", "int64": "Int64", "float": "Float", "string": "String", "none": "String"}
    out = ["// Generated by paramgen.py from the parameter description; do not edit.",
           "#include \"zyclient/Catalogue.h\"", "", "namespace zy {", "namespace detail {", "namespace {", ""]
    for i, p in enumerate(params):
        if p.get("entries"):
            out.append("const EnumEntry kEntries%d[] = {" % i)
            for e in p["entries"]:
                out.append("    {%d, %s, %s}," % (e["value"], c_string(e["name"]), c_string(e["description"])))
            out.append("};")
    out += ["", "}  // namespace", "", "extern const ParamInfo kCatalogue[] = {"]
    for i, p in enumerate(params):
        r = p.get("range")
        rng = "{%s, %s, %s, %s, %s}" % (
            (c_string(r["min"]), c_string(r["max"]), c_string(r["inc"]), c_string(range_json(p)["rule"]),
             "true" if p["dynamic"] else "false") if r else ('""', '""', '""', '""', "false"))
        g = p.get("genicam")
        reg = "{%s, %d, %d, %s}" % (c_string(g["name"]), g["address"], g["length"], c_string(g["kind"])) if g \
            else '{"", 0, 0, ""}'
        entries = ("kEntries%d, %d" % (i, len(p["entries"]))) if p.get("entries") else "nullptr, 0"
        out.append("    {%s, ParamType::%s, %s, %s, %s, %s, %s, %s, %s,\n     %s, %s, %s, %r, %s, %s,\n     %s, %s, %s}," % (
            c_string(p["name"]), types[p["type"]], "false" if p["type"] == "none" else "true",
            "true" if p["readable"] else "false", "true" if p["writable"] else "false",
            "true" if p["command"] else "false", "true" if p["hex"] else "false", c_string(" ".join(p["suffixes"])),
            c_string(p["description"]), c_string(p.get("unit", "")), c_string(p["group"]), c_string(p["standard"]),
            float(p.get("standard_scale", 1)), c_string(p.get("user_set", "")),
            "true" if p.get("host_path") else "false", rng, entries, reg))
    out += ["};", "extern const size_t kCatalogueSize = %d;" % len(params),
            "extern const char kCatalogueJson[] = R\"zyjson(" + json_text + ")zyjson\";", "",
            "}  // namespace detail", "}  // namespace zy", ""]
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: paramgen.py DESCRIPTION OUTDIR\n")
        return 2
    import genicam  # beside this file
    try:
        params, features = load(argv[1])
        outputs = {
            "ParamGetRows.inc": get_rows(params), "ParamSetRows.inc": set_rows(params),
            "ParamModifierRows.inc": modifier_rows(params), "USL_FeatureRows.inc": feature_rows(params, features),
        }
        regs = register_map(params)
        json_text = catalogue_json(params, regs)
        xml = genicam.description(params, regs, SERVER_FEATURES)
    except Bad as e:
        sys.stderr.write("%s: %s\n" % (argv[1], e))
        return 1
    files_head = "// Generated by paramgen.py from the parameter description; do not edit.\n"
    files = {k: files_head + "\n".join(v) + "\n" for k, v in outputs.items()}
    files["parameters.json"] = json_text
    files["CatalogueData.cpp"] = catalogue_cpp(params, json_text)
    files["zyApi.xml"] = xml
    files["GevFeatureRows.inc"] = files_head + "\n".join(gev_rows(regs)) + "\n"
    files["GevXml.inc"] = files_head + "R\"zyxml(" + xml + ")zyxml\"\n"
    for name, text in files.items():
        path = argv[2] + "/" + name
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    sys.exit(main(sys.argv))
