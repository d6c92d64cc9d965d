#!/usr/bin/env python3
"""Compiles each layer probe of the table that tests/layers/CMakeLists.txt
generates from the library graph: a probe that must build builds, and one
that must not fails on its header missing, not on anything else.

Usage: probe_layers.py CXX TABLE OUT_DIR. A line of TABLE is the library,
the header, yes or no, and the library's include directories, by tabs."""

import concurrent.futures
import os
import re
import subprocess
import sys


def probe(cxx, out_dir, n, library, header, builds, dirs):
    source = os.path.join(out_dir, f"probe_{n}.cpp")
    with open(source, "w") as f:
        f.write(f'#include "{header}"\n')
    args = [cxx, "-std=c++20", "-fsyntax-only"] + [f"-I{d}" for d in dirs] + [source]
    done = subprocess.run(args, capture_output=True, text=True)
    said = done.stdout + done.stderr
    if builds == "yes":
        if done.returncode != 0:
            return f"{library} cannot include {header}, which it links:\n{said}"
    elif done.returncode == 0:
        return f"{library} includes {header} of a library it does not link, and it builds"
    # g++ says "x.h: No such file", clang "'x.h' file not found".
    elif not re.search(f"probe_{n}\\.cpp:1:\\d+: fatal error: '?{re.escape(header)}'?(: No such file| file not found)", said):
        return f"{library} with {header} fails, but not on the missing header:\n{said}"
    return None


def main():
    cxx, table, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    probes = []
    with open(table) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            probes.append((fields[0], fields[1], fields[2], [d for d in fields[3:] if d]))
    if not any(p[2] == "yes" for p in probes) or not any(p[2] == "no" for p in probes):
        print("the table lacks probes that build or probes that must not", file=sys.stderr)
        return 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        jobs = [pool.submit(probe, cxx, out_dir, n, *p) for n, p in enumerate(probes)]
        wrong = [j.result() for j in jobs if j.result()]
    for w in wrong:
        print(w, file=sys.stderr)
    print(f"{len(probes)} probes, {len(wrong)} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
