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
its end. Both see the same files and the same warm caches; the two take
turns round by round, which goes first swapping every round, and the figure
is the median of the per-round ratios (a loaded machine slows both sides of a
round alike). The load average is printed with it.

With --where, the pieces around the compile are also timed without strace,
alternating, on a compiler that only creates its output (a shell script, the
same in every piece): tpc around it, the interpreter around tpc with the
listing's redirection, the model program, the interpreter around it; what the
road takes beyond the bare compile and those is the workbench's own. Then a
few more rounds run under strace (process starts and ends
only) and the time between the editor's exit and the last byte is split into
the processes that ran, each step's median over those rounds; strace slows
every process start, so the steps are also given scaled to the median round
above.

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


def process_events(log):
    """(time, what) of every program start and process end in a strace log;
    a program started in a process that ran another (the interpreter's
    program taking its place) is said so."""
    names, pending, events = {}, {}, []

    def started(pid, ok):
        at, name = pending.pop(pid, (None, None))
        if ok and at is not None:
            events.append((at, name + " starts" + (" in place of " + names[pid] if pid in names else "")))
            names[pid] = name

    with open(log, errors="replace") as f:
        for line in f:
            m = re.match(r"(\d+)\s+(\d+\.\d+) (<\.\.\. )?(\w+)[ (](.*)", line)
            if not m:
                continue
            pid, at, resumed, call, rest = int(m.group(1)), float(m.group(2)), m.group(3), m.group(4), m.group(5)
            outcome = re.search(r"= (-?\d+)", rest) if not rest.endswith("<unfinished ...>") else None
            if call == "execve" and not resumed:
                prog = re.match(r'"([^"]*)"', rest)
                if prog:
                    pending[pid] = (at, os.path.basename(prog.group(1)))
            if call == "execve" and outcome:
                started(pid, outcome.group(1) == "0")
            elif call == "exit_group" and pid in names:
                events.append((at, names.pop(pid) + " ends"))
    return events


def steps_of_round(events, exit_at, took_ms):
    """The round's program starts and process ends after the editor's exit,
    as (what, ms since the step before)."""
    end = exit_at + took_ms / 1e3
    steps, last = [], exit_at
    for at, what in sorted(e for e in events if exit_at - 0.0001 <= e[0] <= end):
        steps.append((what, (at - last) * 1e3))
        last = at
    steps.append(("the last byte of the main screen", (end - last) * 1e3))
    return steps


def spawned_ms(argv, env, cwd):
    start = time.perf_counter_ns()
    subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter_ns() - start) / 1e6


def quick_compiler(home, split):
    """A stand-in fpc that takes no time to compile: it copies the program
    the last round built to where fpc would write it."""
    good = os.path.join(split, "built_before.exe")
    shutil.copy(os.path.join(home, "work", "signal.exe"), good)
    fake = os.path.join(split, "bin", "fpc")
    with open(fake, "w") as f:
        f.write('#!/bin/sh\nfor a; do case "$a" in -o*) cp -p \'%s\' "${a#-o}";; esac; done\n' % good)
    os.chmod(fake, 0o755)
    return fake


def road_with_quick_compiler(home, env, out, fake, rounds):
    """The Edit road with the stand-in compiler, alternating with that
    compiler alone: what the road adds to a compile, without the compile's
    own spread of milliseconds."""
    term = Pty(home, env)
    road, alone = [], []
    try:
        term.until_quiet("Пробел".encode())
        term.send(b" ")
        term.until_quiet(b"[kHz]")
        edit_round(term, out, 0)
        for number in range(1, rounds + 1):
            road.append(edit_round(term, out, number))
            alone.append(spawned_ms([fake, "-l-", "-obuilt.exe", "signal.pas"], env, os.path.dirname(os.path.dirname(fake))))
    finally:
        term.close()
    return statistics.median(road) - statistics.median(alone)


def pieces_without_strace(home, env, out, bare_ms, rounds=200):
    """What the road adds to the compile, measured with a compiler that
    takes no time, and its pieces, each the median over alternating runs of
    the difference it makes; the remainder is the workbench's own."""
    split = os.path.join(out, "split")
    shutil.rmtree(split, ignore_errors=True)
    os.makedirs(os.path.join(split, "bin"))
    fake = quick_compiler(home, split)
    shutil.copy(os.path.join(home, "models", "signal.pas"), split)
    shutil.copy(os.path.join(home, "work", "signal.inc"), split)
    fake_env = dict(env, PATH=os.path.join(split, "bin") + os.pathsep + env["PATH"])
    overhead_ms = road_with_quick_compiler(home, fake_env, out, fake, rounds // 4)
    command, tpc = os.path.join(home, "prog", "command"), os.path.join(home, "tp", "tpc")
    model = os.path.join(home, "work", "signal")
    source = os.path.join(split, "signal.pas")
    runs = {
        "true": ["/bin/true"],
        "fpc": [fake, "-l-", "-obuilt.exe", "signal.pas"],
        "tpc": [tpc, source],
        "command tpc": [command, "/C", "%s %s > %s" % (tpc, source, os.path.join(split, "tp.dat"))],
        "model": [model + ".exe", "10", split],
        "command model": [command, "/C", "%s 10 %s" % (model, split)],
    }
    took = {name: [] for name in runs}
    for number in range(rounds):
        order = list(runs) if number % 2 == 0 else list(reversed(list(runs)))
        for name in order:
            took[name].append(spawned_ms(runs[name], fake_env, split))

    def costs(a, b):
        return statistics.median(x - y for x, y in zip(took[a], took[b]))
    shares = [
        ("tpc around fpc (its start, scratch directory, finding fpc, listing, rename, clean-up)", costs("tpc", "fpc")),
        ("the interpreter around tpc (its start, the redirection to tp.dat)", costs("command tpc", "tpc")),
        ("the interpreter around the model program", costs("command model", "model")),
        ("the model program beyond a minimal program's start (512 samples, signal.dat)", costs("model", "true")),
    ]
    print("\nwhat the road adds to a compile, without strace: %.2f ms (the road with a stand-in fpc that copies a"
          " built program, %d rounds, less that stand-in alone; the bare compile's median above plus it is"
          " %.3f x the bare compile); its pieces (%d alternating runs of each, medians of the differences):"
          % (overhead_ms, rounds // 4, (bare_ms + overhead_ms) / bare_ms, rounds))
    for what, ms in shares:
        print("  %6.2f ms  %s" % (ms, what))
    print("  %6.2f ms  the rest, the workbench's own: the stand-in editor's shell ending after it took the time,"
          " the terminal put back, two pseudo-terminals, the listing read, the model's bare process start, the"
          " samples reloaded, the screen redrawn"
          % (overhead_ms - sum(ms for _, ms in shares)))


def where_it_goes(home, env, out, median_ms, rounds=7):
    """Rounds under strace: each process that ran after the editor's exit,
    from its start to its end, each step's median over the rounds."""
    log = os.path.join(out, "strace.log")
    wrap = ["strace", "-f", "-ttt", "-qq", "--seccomp-bpf", "-e", "trace=execve,exit_group", "-o", log]
    term = Pty(home, env, wrap)
    taken = []
    try:
        term.until_quiet("Пробел".encode())
        term.send(b" ")
        term.until_quiet(b"[kHz]")
        for number in range(rounds):
            took = edit_round(term, out, 9000 + number)
            with open(os.path.join(out, "ne.exit")) as f:
                taken.append((int(f.read()) / 1e9, took))
    finally:
        term.close()
    events = process_events(log)
    by_round = [steps_of_round(events, exit_at, took) for exit_at, took in taken]
    shapes = [tuple(name for name, _ in steps) for steps in by_round]
    shape = max(set(shapes), key=shapes.count)
    alike = [steps for steps, s in zip(by_round, shapes) if s == shape]
    traced = statistics.median(took for _, took in taken)
    scale = median_ms / traced
    print("\nwhere the time goes: %d more rounds under strace (median %.1f ms, %d of them alike; the"
          " last column scales each step by %.2f to the median round above):" % (rounds, traced, len(alike), scale))
    print("  %8s %8s %8s  %s" % ("at ms", "+ms", "scaled", "after the editor's exit"))
    at = 0.0
    for i, name in enumerate(shape):
        step = statistics.median(steps[i][1] for steps in alike)
        at += step
        print("  %8.1f %8.1f %8.1f  %s" % (at, step, step * scale, name))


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
        load_before = os.getloadavg()
        for number in range(1, rounds + 1):
            if number % 2:
                road.append(edit_round(term, out, number))
                bare.append(bare_compile(anchor_dir))
            else:
                bare.append(bare_compile(anchor_dir))
                road.append(edit_round(term, out, number))
        load_after = os.getloadavg()
    finally:
        term.close()
    r, b = statistics.median(road), statistics.median(bare)
    ratios = sorted(x / y for x, y in zip(road, bare))
    quarter = len(ratios) // 4
    print("Edit road, editor exit to the main screen drawn (%d rounds, alternating, load average %.1f before,"
          " %.1f after, %d CPUs):" % (rounds, load_before[0], load_after[0], os.cpu_count()))
    print("  edit road   %7.1f ms   median (min %.1f, max %.1f)" % (r, min(road), max(road)))
    print("  bare fpc    %7.1f ms   median (min %.1f, max %.1f)" % (b, min(bare), max(bare)))
    print("  ratio       %7.3f      median of the per-round ratios (middle half %.3f-%.3f;"
          " ratio of the medians %.3f)" % (statistics.median(ratios), ratios[quarter], ratios[-1 - quarter], r / b))
    if "--where" in sys.argv:
        pieces_without_strace(home, env, out, b)
        where_it_goes(home, env, out, r)


if __name__ == "__main__":
    main()
