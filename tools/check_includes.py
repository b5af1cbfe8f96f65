#!/usr/bin/env python3
"""Compiles every source on its own, and optionally every header on its own, syntax only.

The builds of the scripts compile the sources in batches (cmake/unity.cmake), so a file that
forgets an include its batch-mates happen to pull in still builds there. A file-by-file build
(-DTARVO_UNITY=OFF) does not forgive that; this check finds such files without building.

    tools/check_includes.py [--headers | --headers-only] [-j N] [BUILD_DIR]

BUILD_DIR is configured file by file when it has no compile_commands.json yet (default
build-includes/). A header is checked as a translation unit that includes only it, with the
flags of the library's sources. Exits 1 when a file does not compile, listing each with the
compiler's first lines.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ["xerror", "utility", "db", "app", "boot", "router", "internal", "release"]


def syntax_only(command):
    """The compile command without its output, its compiler cache launcher and -c."""
    out, skip = [], False
    for a in shlex.split(command):
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a == "-c" or os.path.basename(a) == "ccache":
            continue
        else:
            out.append(a)
    return out + ["-fsyntax-only"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build-includes"))
    ap.add_argument("--headers", action="store_true", help="check every header of the system too")
    ap.add_argument("--headers-only", action="store_true", help="check the headers alone")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 1)
    args = ap.parse_args()

    db = os.path.join(args.build_dir, "compile_commands.json")
    if not os.path.exists(db):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build_dir, "-G", "Ninja", "-DTARVO_UNITY=OFF",
                        "-DTARVO_BENCH=ON", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
                       check=True, stdout=subprocess.DEVNULL)
    entries = json.load(open(db))
    if any("/unity/" in e["file"] for e in entries):
        sys.exit(f"check_includes: {args.build_dir} is a batched build; give a file-by-file one")
    jobs = [] if args.headers_only else [(e["file"], e["directory"], syntax_only(e["command"])) for e in entries]

    tmp = tempfile.TemporaryDirectory()
    if args.headers or args.headers_only:
        library = next(e for e in entries if os.path.relpath(e["file"], ROOT).startswith("app/"))
        base = syntax_only(library["command"])
        for d in SOURCE_DIRS:
            for dirpath, _, files in os.walk(os.path.join(ROOT, d)):
                for f in sorted(files):
                    if not f.endswith(".h"):
                        continue
                    rel = os.path.relpath(os.path.join(dirpath, f), ROOT)
                    unit = os.path.join(tmp.name, rel.replace("/", "_") + ".cpp")
                    with open(unit, "w") as fh:
                        fh.write(f'#include "{rel}"\n')
                    cmd = [a for a in base if a != library["file"]] + [unit]
                    jobs.append((rel, library["directory"], cmd))

    def run(job):
        name, cwd, cmd = job
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
        return name, p.returncode, p.stderr

    failed = []
    with ThreadPoolExecutor(args.j) as ex:
        for name, rc, err in ex.map(run, jobs):
            if rc != 0:
                failed.append(name)
                print(f"check_includes: {os.path.relpath(name, ROOT)} does not compile on its own:")
                print("\n".join(err.splitlines()[:12]))
    print(f"check_includes: {len(jobs)} files, {len(failed)} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
