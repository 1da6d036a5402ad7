"""Checks that every file and code name a document gives in backquotes is in the tree.

usage: check_names.py SOURCE_ROOT DOCUMENT...
A name with a slash or a file ending must be a file or folder of the tree (the
path as written, or a tracked path ending in it); an identifier (Name, Class::member,
name_with_underscores, a call without its arguments) must appear in a source file.
Anything else in backquotes (values, texts, commands) is not checked.
Prints one line per name not found and exits 1 if any.
"""
import os
import re
import subprocess
import sys

ENDINGS = (".c", ".h", ".cpp", ".hpp", ".py", ".md", ".txt", ".cmake", ".json", ".xml", ".js",
           ".html", ".css", ".toml", ".map", ".def", ".pc", ".sh")
SOURCES = (".c", ".h", ".cpp", ".hpp", ".py", ".cmake", ".js", ".html", ".def", ".map", ".txt", ".in")
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*(\(\))?$")
TICKS = re.compile(r"`([^`\n]+)`")


def tracked(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                         capture_output=True, text=True, check=True).stdout
    return [p for p in out.splitlines() if os.path.exists(os.path.join(root, p))]


def is_code_name(name):
    # A plain word ("Board") may be prose; a code name has a scope, an underscore,
    # inner capitals or call parentheses.
    if not IDENT.match(name):
        return False
    bare = name.rstrip("()")
    return "::" in bare or "_" in bare or name.endswith("()") or re.search(r"[a-z][A-Z]", bare) is not None


def main():
    root = os.path.abspath(sys.argv[1])
    files = tracked(root)
    dirs = set()
    for p in files:
        parts = p.split("/")
        for i in range(1, len(parts)):
            dirs.add("/".join(parts[:i]) + "/")
    text = {}
    for p in files:
        if p.endswith(SOURCES) and not p.startswith(("docs/", "tests/docs/")):
            try:
                text[p] = open(os.path.join(root, p), encoding="utf-8", errors="replace").read()
            except OSError:
                pass
    corpus = "\n".join(text.values())
    faults, checked = [], 0
    for doc in sys.argv[2:]:
        for number, line in enumerate(open(os.path.join(root, doc), encoding="utf-8"), 1):
            for name in TICKS.findall(line):
                name = name.strip()
                # Patterns, elisions and what only a build makes are not the tree's.
                if " " in name or "<" in name or "*" in name or "..." in name or name.startswith("build/"):
                    continue
                path = name.rstrip("/")
                looks_like_path = "/" in name or path.endswith(ENDINGS) or re.search(r"\.\{[a-z,]+\}$", path)
                if looks_like_path:
                    checked += 1
                    # "Board.{h,cpp}" names both files; "posix/" a folder.
                    m = re.match(r"^(.*)\.\{([a-z,]+)\}$", path)
                    candidates = [m.group(1) + "." + e for e in m.group(2).split(",")] if m else [path]
                    for c in candidates:
                        c = c[2:] if c.startswith("./") else c
                        if any(f == c or f.endswith("/" + c) for f in files) or (c + "/") in dirs or any(
                                d.endswith("/" + c + "/") for d in dirs):
                            continue
                        faults.append(f"{doc}:{number}: no file or folder {c}")
                elif is_code_name(name):
                    checked += 1
                    bare = name.rstrip("()")
                    # Class::member is found spelled out, or as the member in a file that names the class.
                    words = bare.split("::")
                    if bare in corpus or (len(words) > 1 and any(
                            all(re.search(r"\b" + re.escape(w) + r"\b", t) for w in words) for t in text.values())):
                        continue
                    faults.append(f"{doc}:{number}: no code name {name}")
    for fault in faults:
        print(fault)
    print(f"{checked} names checked, {len(faults)} not found")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
