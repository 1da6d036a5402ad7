"""The camera's GenICam description (GenApi schema 1.1) from the parameter description and its register map."""
import re
from xml.sax.saxutils import escape, quoteattr

GROUP_TEXT = {
    "ImageFormat": "image window, pixel format and test image",
    "Acquisition": "acquisition, frame counters and triggers",
    "ExposureGain": "exposure, gain and black level",
    "IO": "I/O lines and user outputs",
    "Device": "identity, temperature, clock, user metadata and user sets",
    "Flash": "flash files and user NV memory",
    "Lens": "lens control",
}
FUNCTIONS = {"floor": "FLOOR", "ceil": "CEIL", "trunc": "TRUNC"}
STANDARD = {"Width", "Height", "OffsetX", "OffsetY", "ExposureTime", "AcquisitionFrameCount", "DeviceModelName",
            "DeviceFamilyName", "DeviceVersion", "DeviceFirmwareVersion", "DeviceSerialNumber",
            "DeviceTemperatureSelector", "DeviceTemperature", "Timestamp", "DeviceReset", "LineSelector", "LineMode",
            "LineInverter", "LineSource", "LineStatus", "LineStatusAll", "UserOutputSelector", "UserOutputValue",
            "UserOutputValueAll", "UserOutputValueAllMask", "TriggerSelector", "TriggerSource", "TriggerMode",
            "TriggerActivation", "TriggerOverlap", "AcquisitionBurstFrameCount", "ExposureMode", "TestPattern",
            "FileSelector", "UserSetSelector", "UserSetLoad", "UserSetSave", "DeviceClockFrequency", "GainRaw",
            "BlackLevelRaw", "SensorWidth", "SensorHeight", "WidthMax", "HeightMax", "PixelFormat", "PayloadSize",
            "AcquisitionMode", "AcquisitionStart", "AcquisitionStop", "TriggerSoftware", "TLParamsLocked",
            "GevSCPSPacketSize"}


class Writer:
    def __init__(self):
        self.lines = []

    def node(self, tag, name, children, standard=None):
        ns = "Standard" if (name in STANDARD if standard is None else standard) else "Custom"
        self.lines.append("  <%s Name=%s NameSpace=\"%s\">" % (tag, quoteattr(name), ns))
        for c in children:
            self.lines.append("    " + c)
        self.lines.append("  </%s>" % tag)


def el(tag, text):
    return "<%s>%s</%s>" % (tag, escape(str(text)), tag)


def access(p):
    if p.get("access"):
        return p["access"]
    if p.get("command"):
        return "WO"
    r, w = p.get("readable", False), p.get("writable", False)
    return "RW" if r and w else "RO" if r else "WO"


def formula(w, feature_of, owner, key, text, is_float):
    """A bound as the description gives it: a number, or a SwissKnife node over the features it names."""
    try:
        v = float(text)
        return el(key.capitalize(), int(v) if v == int(v) and not is_float else v)
    except ValueError:
        pass
    variables = {}

    def name(m):
        t = m.group(0)
        if t in FUNCTIONS:
            return FUNCTIONS[t]
        feature, scale = feature_of(t)
        var = variables.setdefault(feature, "V%d" % len(variables))
        return var if scale == 1 else "(%s / %r)" % (var, scale)

    body = re.sub(r"[A-Za-z_][A-Za-z_0-9]*", name, text)
    node = "%s_%s" % (owner, key.capitalize())
    w.node("SwissKnife" if is_float else "IntSwissKnife", node,
           ["<pVariable Name=\"%s\">%s</pVariable>" % (v, f) for f, v in variables.items()] + [el("Formula", body)],
           standard=False)
    return el("p" + key.capitalize(), node)


def description(params, registers, server_features):
    w = Writer()
    by_name = {p["name"]: p for p in params}

    def feature_of(library_name):
        if library_name in ("SensorWidth", "SensorHeight"):
            return library_name, 1
        p = by_name[library_name]
        return p["genicam"]["name"], p.get("standard_scale", 1)

    categories = {}
    for g, p in registers:
        categories.setdefault(p["group"], []).append(g["name"])
        reg = g["name"] + "_Reg"
        kind, mode = g["kind"], access(p)
        tip = [el("ToolTip", p["description"])]
        unit = p.get("standard_unit") or p.get("unit")
        rng = p.get("range") if p["name"] else None
        if kind == "command":
            w.node("Command", g["name"], tip + [el("pValue", reg), el("CommandValue", 1)])
        elif kind == "enum":
            entries = p["entries"]
            if entries and isinstance(entries[0], tuple):
                entries = [{"value": v, "name": n, "description": d} for v, n, d in entries]
            children = list(tip)
            for e in entries:
                children.append("<EnumEntry Name=%s NameSpace=\"Custom\">%s%s</EnumEntry>" % (
                    quoteattr(e["name"]), el("ToolTip", e["description"]),
                    el("Value", e["value"])))
            w.node("Enumeration", g["name"], children + [el("pValue", reg)])
        elif kind == "int":
            children = tip + [el("pValue", reg)]
            if rng:
                children.append(formula(w, feature_of, g["name"], "min", rng.get("xml_min", rng["min"]), False))
                children.append(formula(w, feature_of, g["name"], "max", rng["max"], False))
                inc = rng.get("xml_inc", rng["inc"])
                if inc not in ("0", "1"):
                    children.append(formula(w, feature_of, g["name"], "inc", inc, False))
            if p.get("hex"):
                children.append(el("Representation", "HexNumber"))
            if unit:
                children.append(el("Unit", unit))
            w.node("Integer", g["name"], children)
        elif kind == "float":
            children = tip + [el("pValue", reg)]
            if rng:
                scale = p.get("standard_scale", 1)
                lo, hi = rng["min"], rng["max"]
                if scale != 1:
                    lo, hi = "(%s) * %r" % (lo, scale), "(%s) * %r" % (hi, scale)
                    lo, hi = (repr(eval(lo)) if re.fullmatch(r"[-+*/(). \de]+", lo) else lo,
                              repr(eval(hi)) if re.fullmatch(r"[-+*/(). \de]+", hi) else hi)
                children.append(formula(w, feature_of, g["name"], "min", lo, True))
                children.append(formula(w, feature_of, g["name"], "max", hi, True))
            if unit:
                children.append(el("Unit", unit))
            w.node("Float", g["name"], children)
        if kind == "string":
            w.node("StringReg", g["name"], tip + [el("Address", "0x%X" % g["address"]), el("Length", g["length"]),
                                                  el("AccessMode", mode), el("pPort", "Device")])
        elif kind == "float":
            w.node("FloatReg", reg, [el("Address", "0x%X" % g["address"]), el("Length", 4), el("AccessMode", mode),
                                     el("pPort", "Device"), el("Endianess", "BigEndian")], standard=False)
        else:
            signed = rng is not None and rng["min"].startswith("-")
            w.node("IntReg", reg, [el("Address", "0x%X" % g["address"]), el("Length", g["length"]),
                                   el("AccessMode", mode), el("pPort", "Device"),
                                   el("Sign", "Signed" if signed else "Unsigned"), el("Endianess", "BigEndian")],
                   standard=False)
    head = ['<?xml version="1.0" encoding="utf-8"?>',
            '<!-- Generated by paramgen.py from the parameter description; do not edit. -->',
            '<RegisterDescription ModelName="zyCamera" VendorName="zyApi" ToolTip="zyApi camera"'
            ' StandardNameSpace="GEV" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"'
            ' MajorVersion="1" MinorVersion="0" SubMinorVersion="0"'
            ' ProductGuid="5a7900a1-0000-4000-8000-000000000001" VersionGuid="5a7900a1-0000-4000-8000-000000000002"'
            ' xmlns="http://www.genicam.org/GenApi/Version_1_1"'
            ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
            ' xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1'
            ' http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">']
    cats = Writer()
    # A category is its group's name and "Control" (the port is "Device").
    cats.node("Category", "Root", [el("pFeature", g + "Control") for g in GROUP_TEXT if g in categories], standard=True)
    for g, text in GROUP_TEXT.items():
        if g in categories:
            cats.node("Category", g + "Control", [el("ToolTip", text)] + [el("pFeature", f) for f in categories[g]],
                      standard=g in ("ImageFormat", "Acquisition", "Device"))
    tail = ['  <Port Name="Device" NameSpace="Standard"/>', "</RegisterDescription>", ""]
    return "\n".join(head + cats.lines + w.lines + tail)
