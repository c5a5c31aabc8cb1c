#!/usr/bin/env python3
"""Holds the includes of src/ against the floors in scripts/floors.txt.

Fails (exit status 1, one line per fault) when
  - a file includes a folder on a higher floor;
  - two folders on one floor include each other;
  - a folder includes pages/ although it is neither server/ nor host/;
  - http/ includes another folder of its own floor (the core sits below
    everything that takes a Connection);
  - the folders include each other in a loop;
  - a folder of src/ is on no floor;
  - a block of includes of src/ is not grouped lowest floor first (a .cpp
    file's own header may open it), so that a back-edge stands out.
A file directly in src/ (main.cpp) stands above every floor.

Usage: check_includes.py [SOURCE_ROOT]   (default: the project of this script)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
QUOTED_INCLUDE = re.compile(r'^#include "(?:([^"/]+)/)?([^"]+)"')
PAGE_WRITERS = {"server", "host"}
CORE = "http"


def read_floors(path):
    floors = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        words = line.split("#", 1)[0].split()
        if words:
            floor = int(words[0])
            for folder in words[1:]:
                floors[folder] = floor
    return floors


def folder_edges(src):
    """{(from_folder, to_folder): [file that includes, ...]} over src/."""
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or len(path.relative_to(src).parts) < 2:
            continue
        own = path.relative_to(src).parts[0]
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target != own and (src / target).is_dir():
                edges.setdefault((own, target), []).append(str(path.relative_to(src.parent)))
    return edges


def unplaced_folders(src, floors):
    return [f"src/{d.name}/ is on no floor of scripts/floors.txt"
            for d in sorted(src.iterdir()) if d.is_dir() and d.name not in floors]


def edge_faults(edges, floors):
    faults = []
    for (low, high), files in sorted(edges.items()):
        where = ", ".join(files)
        if low not in floors or high not in floors:
            continue
        if floors[high] > floors[low]:
            faults.append(f"{low}/ (floor {floors[low]}) includes {high}/ (floor {floors[high]}): {where}")
        elif floors[high] == floors[low] and (high, low) in edges and low < high:
            faults.append(f"{low}/ and {high}/ (floor {floors[low]}) include each other: {where}; "
                          + ", ".join(edges[(high, low)]))
        if high == "pages" and low not in PAGE_WRITERS:
            faults.append(f"{low}/ includes pages/ (only {' and '.join(sorted(PAGE_WRITERS))} may): {where}")
        if low == CORE and floors[high] >= floors[CORE]:
            faults.append(f"{CORE}/ includes {high}/, which is not below it: {where}")
    return faults


def include_blocks(text):
    """The runs of consecutive quoted includes of a file, as (folder, name) lists."""
    blocks, block = [], []
    for line in text.splitlines():
        match = QUOTED_INCLUDE.match(line)
        if match:
            block.append(match.groups())
        elif block:
            blocks.append(block)
            block = []
    return blocks + ([block] if block else [])


def order_faults(src, floors):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own_header = path.stem + ".h"
        for block in include_blocks(path.read_text(encoding="utf-8", errors="replace")):
            if path.suffix == ".cpp" and block[0][1].endswith(own_header):
                block = block[1:]
            levels = [floors.get(folder, 0) for folder, _ in block]
            if levels != sorted(levels):
                faults.append(f"{path.relative_to(src.parent)}: includes not grouped lowest floor first")
    return faults


def folder_loops(edges):
    following = {}
    for low, high in edges:
        following.setdefault(low, set()).add(high)
    loops, state = [], {}

    def visit(folder, path):
        state[folder] = "open"
        for nxt in sorted(following.get(folder, ())):
            if state.get(nxt) == "open":
                loop = path[path.index(nxt):] + [nxt]
                loops.append("folders include each other in a loop: " + " -> ".join(loop))
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[folder] = "done"

    for folder in sorted(following):
        if folder not in state:
            visit(folder, [folder])
    return loops


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    floors = read_floors(root / "scripts" / "floors.txt")
    src = root / "src"
    edges = folder_edges(src)
    faults = (unplaced_folders(src, floors) + edge_faults(edges, floors) + folder_loops(edges)
              + order_faults(src, floors))
    for fault in faults:
        print(fault)
    if not faults:
        print(f"includes keep the floors: {len(edges)} folder arrows, all downward")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
