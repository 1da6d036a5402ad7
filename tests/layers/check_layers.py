"""Checks every quoted #include of the tree against the table in layers.txt.

usage: check_layers.py SOURCE_ROOT [TABLE]
Prints one line per include that the table does not allow and exits 1 if any.
"""
import os
import re
import sys

SEARCH = ["src", "include", "emulator", "tests/support", "tools/common", "client", "tools/zycam", "tools/zycam/serve", "client/catalogue", "tools/gev"]
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    parts, generated, private = [], set(), {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "generated":
            generated.update(line[1:])
            continue
        if line[0] == "private":
            # The header, then the other parts (its own tests) that may see it.
            private[line[1]] = set(line[2:])
            continue
        name, prefix, allowed = line[0], line[1], line[2:]
        parts.append((prefix, name, set(a for a in allowed if a != "-")))
    # Longest prefix first, so that a file belongs to its most precise part.
    parts.sort(key=lambda p: len(p[0]), reverse=True)
    return parts, generated, private


def part_of(rel, parts):
    for prefix, name, allowed in parts:
        if rel == prefix or (prefix.endswith("/") and rel.startswith(prefix)):
            return name, allowed
    return None, None


def resolve(root, source_dir, target):
    for base in [source_dir] + [os.path.join(root, d) for d in SEARCH]:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, root).replace(os.sep, "/")
    return None


def main():
    root = os.path.abspath(sys.argv[1])
    table = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "layers.txt")
    parts, generated, private = read_table(table)
    faults, checked = [], 0
    for top in sorted(set(p[0].split("/")[0] for p in parts)):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for filename in sorted(filenames):
                if not filename.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, filename)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                part, allowed = part_of(rel, parts)
                if part is None:
                    continue
                checked += 1
                for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(root, dirpath, m.group(1))
                    if target is None:
                        if os.path.basename(m.group(1)) not in generated:
                            faults.append(f"{rel}:{number}: {m.group(1)} is not in the tree")
                        continue
                    other, _ = part_of(target, parts)
                    if other is None:
                        faults.append(f"{rel}:{number}: {target} belongs to no part")
                    elif other != part and target in private and part not in private[target]:
                        faults.append(f"{rel}:{number}: {target} is private to {other}")
                    elif other != part and "*" not in allowed and other not in allowed:
                        faults.append(f"{rel}:{number}: {part} may not include {target} ({other})")
    for fault in faults:
        print(fault)
    print(f"{checked} files checked, {len(faults)} includes not allowed")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
