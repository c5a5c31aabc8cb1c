#!/usr/bin/env python3
"""Holds the CP932 texts of the build to what GCC makes of the UTF-8 sources.

The build compiles copies of the sources whose narrow literals are written
as CP932 escapes (tools/cp932_literals.cpp). For every translation unit of
the program in a GCC build (all but the unit tests) that holds text outside
ASCII, in itself or in a header it includes, this compiles the copy as the
build does and the original with GCC's -fexec-charset=CP932, and compares
the bytes of every section of the two objects: each text must be byte for
byte the same. (The unit tests are left out: an assertion's failure message
quotes its expression, and there the copy's escapes show as written; the
texts the tests compare are the same, which the tests themselves show.)

    check_cp932_texts.py BUILD_DIR SOURCE_DIR
"""

from __future__ import annotations

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

INCLUDE = re.compile(rb'^\s*#\s*include\s+"([^"]+)"', re.M)


def has_text_outside_ascii(path: Path) -> bool:
    return any(byte >= 0x80 for byte in path.read_bytes())


def included_headers(path: Path, search: list[Path]) -> list[Path]:
    found = []
    for name in INCLUDE.findall(path.read_bytes()):
        for folder in [path.parent, *search]:
            candidate = folder / name.decode()
            if candidate.is_file():
                found.append(candidate)
                break
    return found


def holds_text(original: Path, search: list[Path]) -> bool:
    return has_text_outside_ascii(original) or any(has_text_outside_ascii(h)
                                                   for h in included_headers(original, search))


def section_bytes(obj: Path) -> str:
    """Every section's contents as objdump shows them, without the file name."""
    dump = subprocess.run(["objdump", "-s", str(obj)], stdout=subprocess.PIPE, check=True).stdout.decode()
    return "\n".join(dump.splitlines()[2:])


def compile_both(entry: dict, text_dir: Path, source_dir: Path, scratch: Path) -> str | None:
    words = shlex.split(entry["command"])
    copy = Path(entry["file"])
    original = source_dir / copy.relative_to(text_dir)
    index = words.index("-o")
    words[index + 1 : index + 2] = [str(scratch / "copy.o")]
    words = [w for w in words if not w.startswith("-g")] + ["-g0"]
    ours = subprocess.run(words, cwd=entry["directory"], stderr=subprocess.PIPE)
    gcc = [w.replace(str(text_dir), str(source_dir)) for w in words]
    gcc[gcc.index(str(scratch / "copy.o"))] = str(scratch / "gcc.o")
    gcc += ["-finput-charset=UTF-8", "-fexec-charset=CP932"]
    theirs = subprocess.run(gcc, cwd=entry["directory"], stderr=subprocess.PIPE)
    if ours.returncode != 0 or theirs.returncode != 0:
        return f"{original}: does not compile: {(ours.stderr or theirs.stderr).decode(errors='replace')[:400]}"
    if section_bytes(scratch / "copy.o") != section_bytes(scratch / "gcc.o"):
        return f"{original}: its CP932 texts differ from GCC's -fexec-charset=CP932"
    return None


def main(argv: list[str]) -> int:
    build_dir, source_dir = Path(argv[1]).resolve(), Path(argv[2]).resolve()
    text_dir = build_dir / "cp932"
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    search = [source_dir / "src", source_dir / "tests"]
    checked = []
    for entry in entries:
        copy = Path(entry["file"])
        if text_dir not in copy.parents:
            continue
        original = source_dir / copy.relative_to(text_dir)
        if source_dir / "tests" / "unit" in original.parents:
            continue
        if holds_text(original, search):
            checked.append(entry)
    with tempfile.TemporaryDirectory(prefix="qavo-cp932-") as scratch_root:
        def check(pair):
            number, entry = pair
            scratch = Path(scratch_root) / str(number)
            scratch.mkdir()
            return compile_both(entry, text_dir, source_dir, scratch)

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            failures = [f for f in pool.map(check, enumerate(checked)) if f]
    for failure in failures:
        print(failure)
    print(f"CP932 texts of {len(checked)} translation units compared with GCC's: {len(failures)} differ")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
