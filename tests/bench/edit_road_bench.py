#!/usr/bin/env python3
"""The Edit road end to end in a real terminal, against a bare fpc compile of
the same frame and include, alternating round by round in one run.

QV_5 runs on a pseudo-terminal of this script's own (80 x 25), with a
stand-in ne first in PATH that writes the round's model (a new comment line
each round), notes the time and exits. A round's time runs from that moment
to the last byte of the main screen that shows the new source: the compile,
the model run, the reload of the samples and the redraw, everything the
student waits for. The anchor is fpc started by this script on a copy of the
same signal.pas and signal.inc with tpc's options, timed from its start to
its end. Both see the same files and the same warm caches; the figure is
the ratio of the medians.

With --where, one more round runs under strace (process calls only) and the
time between the editor's exit and the last byte is split into the
processes that ran; strace slows every process start, so those figures are
shares of a slower run, not absolute times.

Usage: edit_road_bench.py INSTALLATION_DIR OUT_DIR [ROUNDS] [--where]"""

import fcntl
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux  # noqa: E402

MODEL = """{ round %s }
function SIGNALF(t: extended): extended;
begin
  SIGNALF := cos(2 * pi * 3 * t / TA);
end;
"""
QUIET = 0.3  # seconds without output that end a redraw


class Pty:
    """QV_5 on a pseudo-terminal; every chunk it writes, with its arrival time."""

    def __init__(self, home, env, wrap=()):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.proc = subprocess.Popen([*wrap, os.path.join(home, "prog", "QV_5")], cwd=home, env=env,
                                     stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.seen = b""

    def send(self, data):
        os.write(self.master, data)

    def until_quiet(self, wanted, seconds=30):
        """Reads until `wanted` has been seen and QUIET passes without output;
        the arrival time of the last chunk."""
        end, last, found = time.time() + seconds, None, False
        while time.time() < end:
            ready, _, _ = select.select([self.master], [], [], QUIET)
            if not ready:
                if found:
                    return last
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            last = time.time_ns()
            self.seen = (self.seen + chunk)[-200000:]
            if not found and wanted in self.seen:
                found = True
        qvtmux.fail("waited for %r" % wanted, self.seen[-2000:].decode("utf-8", "replace"))

    def close(self):
        self.send(b"Q")
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.master)


def stand_in_editor(out):
    bin_dir = os.path.join(out, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    path = os.path.join(bin_dir, "ne")
    with open(path, "w") as f:
        f.write("#!/bin/sh\ncat '%s/next.inc' > \"$1\"\ndate +%%s%%N > '%s/ne.exit'\n" % (out, out))
    os.chmod(path, 0o755)
    return bin_dir


def mark(number):
    """The round's word in the model's comment: all its letters differ from
    the last round's, so that the screen's update writes it whole."""
    return chr(ord("A") + number % 26) * 6


def edit_round(term, out, number):
    with open(os.path.join(out, "next.inc"), "w", newline="\r\n") as f:
        f.write(MODEL % mark(number))
    term.send(b"E")
    last = term.until_quiet(mark(number).encode())
    if b"----------- error" in term.seen[-6000:]:
        qvtmux.fail("the round's model did not build")
    with open(os.path.join(out, "ne.exit")) as f:
        return (last - int(f.read())) / 1e6


def bare_compile(anchor_dir):
    """fpc on the same frame and include, with tpc's options; milliseconds."""
    start = time.perf_counter_ns()
    run = subprocess.run(["fpc", "-l-", "-v0ew", "-FEbuilt", "-FUbuilt", "-obuilt/signal.exe", "signal.pas"],
                         cwd=anchor_dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    took = (time.perf_counter_ns() - start) / 1e6
    if run.returncode != 0:
        qvtmux.fail("the bare fpc compile failed")
    return took


def where_it_goes(home, env, out, median_ms):
    """One round under strace: each process that ran after the editor's exit,
    from its start to its end, in milliseconds from that exit."""
    log = os.path.join(out, "strace.log")
    wrap = ["strace", "-f", "-ttt", "-qq", "--seccomp-bpf", "-e", "trace=execve,exit_group", "-o", log]
    term = Pty(home, env, wrap)
    try:
        term.until_quiet("Пробел".encode())
        term.send(b" ")
        term.until_quiet(b"[kHz]")
        took = edit_round(term, out, 9999)
        with open(os.path.join(out, "ne.exit")) as f:
            exit_at = int(f.read()) / 1e9
    finally:
        term.close()
    starts, names, events = {}, {}, []
    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+) (\d+\.\d+) (\w+)\((.*)", line)
            if not m:
                continue
            pid, at, call, rest = int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)
            prog = re.match(r'"([^"]*)"', rest)
            if call == "execve" and prog and not line.rstrip().endswith("<unfinished ...>") and " = 0" in line:
                starts[pid], names[pid] = at, os.path.basename(prog.group(1))
            elif call == "execve" and prog:
                starts[pid], names[pid] = at, os.path.basename(prog.group(1))
            elif call == "exit_group" and pid in starts and starts[pid] >= exit_at - 0.001:
                events += [(starts[pid], names[pid] + " starts"), (at, names[pid] + " ends")]
    events = sorted(e for e in events if e[0] >= exit_at - 0.0001)
    events.append((exit_at + took / 1e3, "the last byte of the main screen"))
    print("\nwhere the time goes: one more round under strace (%.1f ms, so every figure is"
          " about %.2f x its time in the rounds above):" % (took, took / median_ms))
    print("  %8s %8s  %s" % ("at ms", "+ms", "after the editor's exit"))
    last = exit_at
    for at, what in events:
        print("  %8.1f %8.1f  %s" % ((at - exit_at) * 1e3, (at - last) * 1e3, what))
        last = at


def main():
    args = [a for a in sys.argv[1:] if a != "--where"]
    if len(args) not in (2, 3):
        qvtmux.fail("usage: edit_road_bench.py INSTALLATION_DIR OUT_DIR [ROUNDS] [--where]")
    qvtmux.need_tools("fpc")
    out = os.path.abspath(args[1])
    rounds = int(args[2]) if len(args) == 3 else 20
    home = qvtmux.private_home(args[0], os.path.join(out, "home"))
    env = dict(os.environ, TERM="xterm-256color",
               PATH=stand_in_editor(out) + os.pathsep + os.environ.get("PATH", ""))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "COMSPEC", "COLORTERM"):
        env.pop(name, None)
    anchor_dir = os.path.join(out, "anchor")
    shutil.rmtree(anchor_dir, ignore_errors=True)
    os.makedirs(os.path.join(anchor_dir, "built"))
    shutil.copy(os.path.join(home, "models", "signal.pas"), anchor_dir)
    with open(os.path.join(anchor_dir, "signal.inc"), "w", newline="\r\n") as f:
        f.write(MODEL % mark(0))

    term = Pty(home, env)
    road, bare = [], []
    try:
        term.until_quiet("Пробел".encode())
        term.send(b" ")
        term.until_quiet(b"[kHz]")
        edit_round(term, out, 0)  # warms the caches, as the anchor's first run below
        bare_compile(anchor_dir)
        for number in range(1, rounds + 1):
            road.append(edit_round(term, out, number))
            bare.append(bare_compile(anchor_dir))
    finally:
        term.close()
    r, b = statistics.median(road), statistics.median(bare)
    print("Edit road, editor exit to the main screen drawn (%d rounds, medians, alternating):" % rounds)
    print("  edit road   %7.1f ms   (min %.1f, max %.1f)" % (r, min(road), max(road)))
    print("  bare fpc    %7.1f ms   (min %.1f, max %.1f)" % (b, min(bare), max(bare)))
    print("  ratio       %7.3f" % (r / b))
    if "--where" in sys.argv:
        where_it_goes(home, env, out, r)


if __name__ == "__main__":
    main()
