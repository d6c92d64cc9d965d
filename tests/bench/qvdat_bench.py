#!/usr/bin/env python3
"""The qvdat benchmark: the spectra of many sample files, beside an anchor
measured in the same run on the same files:

  anchor   one python3 process with NumPy that reads every file's samples
           (the 80-bit extended values), computes the spectrum as the graph
           window does (amplitudes 2/N |X_k|, the constant and the half-rate
           line once, and the phases, k = 0 ... 256, in double precision),
           and writes each table under a line naming its file, 21 significant
           digits a number
  qvdat    one call of "qvdat spectrum FILE..." over the same files, which
           makes the tables on up to 8 threads
  qvdat on one processor   the same call allowed a single processor (its
           affinity set before it starts), so that it makes them one by one

Each writes to /dev/null; each round times one of each from the fork of its
process to its end (wall time, and the processor time it used), the order
turned from round to round. The figures are the medians of the rounds, each
ratio the median of the per-round ratios (anchor / qvdat, so above 1 is
faster than the anchor), with their spread. Before the timing, the anchor's
amplitudes are checked against qvdat's.

Usage: qvdat_bench.py BUILD_DIR [FILES] [ROUNDS]. Exits 77 without NumPy."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ANCHOR = r'''
import sys
import numpy as np

N = 512
out = sys.stdout
many = len(sys.argv) > 2
for n, path in enumerate(sys.argv[1:]):
    raw = np.fromfile(path, dtype=np.uint8, count=515 * 10).reshape(515, 10)
    wide = np.zeros((515, 16), dtype=np.uint8)
    wide[:, :10] = raw
    values = wide.view(np.longdouble).reshape(515)
    ta = float(values[0])
    x = np.fft.rfft(values[1:513].astype(np.float64)) * (2.0 / N)
    x[0] /= 2
    x[N // 2] /= 2
    k = np.arange(N // 2 + 1)
    table = np.column_stack((k, k / ta, np.abs(x), np.angle(x)))
    if many:
        out.write(("\n" if n else "") + "==> " + path + " <==\n")
    out.write("k,f_khz,amplitude,phase_rad\n")
    np.savetxt(out, table, fmt=("%d", "%.21g", "%.21g", "%.21g"), delimiter=",")
'''


def skip(why):
    print("qvdat_bench: skipped: " + why)
    sys.exit(77)


def make_files(qvdat, count, where):
    """Sample files of different signals, made by qvdat from-csv."""
    paths = []
    for i in range(count):
        csv = os.path.join(where, "s.csv")
        with open(csv, "w") as f:
            for j in range(512):
                f.write("%.17g\n" % ((1 + i % 7) * ((j * (i + 3)) % 97 - 48) / 17.0 + (j % (i % 11 + 2))))
        path = os.path.join(where, "s%04d.dat" % i)
        subprocess.run([qvdat, "from-csv", csv, path, "--ta", str((1, 2, 5, 10, 20)[i % 5])], check=True)
        paths.append(path)
    return paths


def timed(argv, one_cpu=False):
    """(wall seconds, processor seconds) of one run."""
    with open(os.devnull, "wb") as null:
        t0 = time.monotonic()
        child = subprocess.Popen(argv, stdout=null,
                                 preexec_fn=(lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))}))
                                 if one_cpu else None)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - t0
        if status != 0:
            print("qvdat_bench: %s ended with status %d" % (argv[0], status))
            sys.exit(1)
        return wall, usage.ru_utime + usage.ru_stime


def amplitudes(text):
    """The amplitude column of every table, in order."""
    out = []
    for line in text.splitlines():
        fields = line.split(",")
        if len(fields) == 4 and fields[0].isdigit():
            out.append(float(fields[2]))
    return out


def check_alike(qvdat, paths, anchor):
    ours = amplitudes(subprocess.run([qvdat, "spectrum"] + paths, capture_output=True, text=True, check=True).stdout)
    theirs = amplitudes(subprocess.run(anchor + paths, capture_output=True, text=True, check=True).stdout)
    largest = max(abs(a) for a in ours)
    if len(ours) != len(theirs) or any(abs(a - b) > 1e-9 * largest for a, b in zip(ours, theirs)):
        print("qvdat_bench: the anchor's spectra are not qvdat's")
        sys.exit(1)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    qvdat = os.path.join(build, "qvdat", "qvdat")
    # The Debian python3 has python3-numpy, where another one comes first on PATH.
    python = next((p for p in (sys.executable, "/usr/bin/python3")
                   if subprocess.run([p, "-c", "import numpy"], capture_output=True).returncode == 0), None)
    if python is None:
        skip("NumPy is not installed (python3-numpy)")
    where = tempfile.mkdtemp(prefix="qvdat_bench_")
    try:
        paths = make_files(qvdat, count, where)
        script = os.path.join(where, "anchor.py")
        with open(script, "w") as f:
            f.write(ANCHOR)
        anchor = [python, script]
        check_alike(qvdat, paths[:50], anchor)
        runs = {"anchor": anchor + paths, "qvdat": [qvdat, "spectrum"] + paths,
                "qvdat on one processor": [qvdat, "spectrum"] + paths}
        names = list(runs)
        wall = {n: [] for n in names}
        cpu = {n: [] for n in names}
        ratios = {n: [] for n in names[1:]}
        for r in range(rounds):
            got = {}
            for which in names[r % 3:] + names[:r % 3]:
                got[which] = timed(runs[which], one_cpu=which.endswith("processor"))
                wall[which].append(got[which][0])
                cpu[which].append(got[which][1])
            for n in names[1:]:
                ratios[n].append(got["anchor"][0] / got[n][0])
        print("qvdat spectrum of %d files, %d rounds, load %.1f" % (count, rounds, os.getloadavg()[0]))
        for n in names:
            line = "  %-24s %7.1f ms wall %7.1f ms processor" % (
                n, 1e3 * statistics.median(wall[n]), 1e3 * statistics.median(cpu[n]))
            if n in ratios:
                line += "   anchor / it %.1f x (rounds %.1f ... %.1f)" % (
                    statistics.median(ratios[n]), min(ratios[n]), max(ratios[n]))
            print(line)
    finally:
        shutil.rmtree(where, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
