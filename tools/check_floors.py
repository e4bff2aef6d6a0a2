#!/usr/bin/env python3
"""Checks every include of platform/ in the platform and the saver against the floors table of
docs/ARCHITECTURE.md: a file may include its own floor, the floors its row names under "Includes",
and platform/win16.h (the API every floor implements or calls); the saver reaches it through
platform/port.h, which picks our API or the real one. Prints each include that breaks the
table and exits 1 when there is one.

    tools/check_floors.py [SOURCE_DIR]
"""
import os
import re
import sys

top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
doc = os.path.join(top, "docs", "ARCHITECTURE.md")


def floors_table():
    """The floors in the table's order: (name, folders, names it may include)."""
    rows, inside = [], False
    with open(doc, encoding="utf-8") as f:
        for line in f:
            if line.startswith("| Floor | Folder | Includes |"):
                inside = True
                continue
            if inside and line.startswith("|---"):
                continue
            if inside and not line.startswith("|"):
                break
            if inside:
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                folders = re.findall(r"`([^`]+/[^`]*)`", cells[1])
                includes = [w for w in re.split(r"[\s,]+", cells[2]) if w and w != "—"]
                rows.append((cells[0], folders, includes))
    if not rows:
        sys.exit(f"check_floors: no floors table in {doc}")
    return rows


def main():
    rows = floors_table()
    names = {name for name, _, _ in rows}
    for name, _, includes in rows:
        for other in includes:
            if other not in names:
                sys.exit(f"check_floors: the {name} row names {other}, which is no floor")
    # The floor of a path: the row with the longest folder it lies in.
    folders = sorted(((folder, name) for name, fs, _ in rows for folder in fs), key=lambda p: -len(p[0]))

    def floor_of(path):
        for folder, name in folders:
            if path.startswith(folder):
                return name
        return None

    allowed = {name: set(includes) | {name} for name, _, includes in rows}
    include = re.compile(r'^\s*#\s*include\s+"(platform/[^"]+)"')
    bad = 0
    for name, fs, _ in rows:
        for folder in fs:
            for dirpath, _, files in os.walk(os.path.join(top, folder)):
                for file in sorted(files):
                    if not file.endswith((".cpp", ".h", ".c")):
                        continue
                    path = os.path.relpath(os.path.join(dirpath, file), top)
                    if floor_of(path) != name:
                        continue  # a floor inside this folder (dialogs in USER's) checks it
                    with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                        for number, line in enumerate(f, 1):
                            m = include.match(line)
                            if not m or m.group(1) in ("platform/win16.h", "platform/port.h"):
                                continue
                            target = floor_of(m.group(1))
                            if target is None or target not in allowed[name]:
                                print(f"{path}:{number}: {name} includes {m.group(1)} ({target or 'no floor'})")
                                bad += 1
    if bad:
        print(f"check_floors: {bad} include(s) break the floors of docs/ARCHITECTURE.md")
        return 1
    print(f"check_floors: every include of platform/ keeps to the floors ({len(rows)} of them)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
