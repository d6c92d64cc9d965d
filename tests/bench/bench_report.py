#!/usr/bin/env python3
"""The benchmark report: runs every qv_*_bench binary of a build and prints each
figure beside the two anchors measured in the same run, as ratios: FFTW's long
double 512-point transform (for the computing) and a bare fpc compile of a
small program (for the work that starts processes).

Usage: bench_report.py BUILD_DIR [--min-time SECONDS]"""

import json
import os
import subprocess
import sys
import tempfile

ANCHORS = {"FFTW": ("qv_sp_bench", "BM_FFTW"), "fpc": ("qv_models_bench", "compile_with_bare_fpc")}
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def find_benchmarks(build):
    found = []
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "_CPack_Packages", "fuzz", "test-home")]
        for f in files:
            path = os.path.join(root, f)
            if f.startswith("qv_") and f.endswith("_bench") and os.access(path, os.X_OK):
                found.append(path)
    return sorted(found, key=os.path.basename)


def run(binary, min_time):
    # The figures go to a file of their own: benchmarks print lines of their own too.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        args = [binary, "--benchmark_out=" + out.name, "--benchmark_out_format=json"]
        if min_time:
            args.append("--benchmark_min_time=%s" % min_time)
        done = subprocess.run(args, capture_output=True, text=True, cwd=os.path.dirname(binary))
        if done.returncode != 0:
            return None, done.stderr.strip().splitlines()[-1:] or ["exit status %d" % done.returncode]
        with open(out.name) as f:
            return json.load(f), []


def seconds(b):
    return b["real_time"] * UNITS[b.get("time_unit", "ns")]


def shown(t):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if t >= scale:
            return "%.3g %s" % (t / scale, unit)
    return "%.3g ns" % (t / 1e-9)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    min_time = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--min-time" else None
    results = {}
    for binary in find_benchmarks(build):
        name = os.path.basename(binary)
        data, error = run(binary, min_time)
        results[name] = (data, error)

    anchors = {}
    for label, (binary, bench) in ANCHORS.items():
        data = results.get(binary, (None, []))[0] or {"benchmarks": []}
        times = [seconds(b) for b in data["benchmarks"] if b["name"].split("/")[0] == bench and "error_occurred" not in b]
        anchors[label] = times[0] if times else None

    print("%-28s %-50s %12s %12s %12s" % ("binary", "benchmark", "time", "/ FFTW", "/ fpc"))
    for label, t in anchors.items():
        print("anchor %-5s %s" % (label, shown(t) if t else "not measured"))
    for name, (data, error) in results.items():
        if data is None:
            print("%-28s FAILED: %s" % (name, " ".join(error)))
            continue
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            if "error_occurred" in b:
                print("%-28s %-50s %s" % (name, b["name"][:50], "skipped: " + b.get("error_message", "")))
                continue
            t = seconds(b)
            ratio = lambda a: ("%12.3g" % (t / anchors[a])) if anchors[a] else "%12s" % "-"
            counters = ", ".join("%s=%.4g" % (k, v) for k, v in b.items()
                                 if isinstance(v, (int, float)) and k not in (
                                     "real_time", "cpu_time", "iterations", "repetitions", "repetition_index",
                                     "threads", "family_index", "per_family_instance_index"))
            print("%-28s %-50s %12s %s %s  %s" % (name, b["name"][:50], shown(t), ratio("FFTW"), ratio("fpc"), counters))
    return 0


if __name__ == "__main__":
    sys.exit(main())
