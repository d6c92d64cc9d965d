#!/usr/bin/env python3
"""The window benchmark: from the key to the first drawn frame of a window, for
QV-5 and for an anchor measured beside it in the same run, on one Xvfb display.

  anchor        window_anchor, a minimal SDL2 program (640 x 480, filled with
                one colour through its window surface), from the start of its
                process to its colour on the screen
  Graph, first  QV_5 started afresh, at its main screen: from the G key to the
                time panel's fill on the screen (the window library is loaded
                and started for the first time in the process)
  Graph, again  the same QV_5 after N closed the first window: G again
  Mouse_qv      the drawing editor after its set-up: from the space bar to the
                canvas's time axis on the screen

The programs run in a pseudo-terminal of the script's own, as in a terminal;
a key is timed from just before it is written there. window_watch (built
beside this script) looks at the display every 0.2 ms for a new window of the
title whose pixels near the watched point are no longer black. The rounds
alternate the four, each a fresh process but "again"; the figures are the
medians of the rounds, and each ratio is the median of the per-round ratios.

Usage: window_bench.py BUILD_DIR [ROUNDS]. Prints "skipped: ..." and exits 0
when Xvfb or a built part is missing."""

import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux as q  # noqa: E402

QUIET = 0.25  # seconds without output: the program waits for its next key
TIMEOUT_MS = 20000


class Console:
    """A program in a pseudo-terminal of 80 x 25; its output is read all the
    time (so that it never blocks) and only its pace is kept."""

    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.last = time.monotonic()
        self.tail = b""  # the last output, to show when something goes wrong
        self.done = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.done:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            self.tail = (self.tail + data)[-2000:]
            self.last = time.monotonic()

    def quiet(self, seconds=QUIET, limit=20, since=0.0):
        """Waits for output after `since` (a monotonic time), then for a pause."""
        end = time.monotonic() + limit
        while self.last <= since or time.monotonic() - self.last < seconds:
            if time.monotonic() > end:
                raise RuntimeError("the program never waited for a key")
            time.sleep(0.01)

    def key(self, data):
        os.write(self.fd, data)

    def answer(self, data):
        """Types a key and waits until the program has shown its answer and waits again."""
        sent = time.monotonic()
        self.key(data)
        self.quiet(since=sent)

    def end(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        for _ in range(100):
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
            time.sleep(0.02)
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.done = True
        self.reader.join()
        os.close(self.fd)


class Watch:
    """window_watch, started before the key it times."""

    def __init__(self, tool, env, title, fx, fy):
        self.proc = subprocess.Popen([tool, title, str(fx), str(fy), str(TIMEOUT_MS)], stdout=subprocess.PIPE,
                                     text=True, env=env)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("window_watch did not start")

    def seen(self):
        line = self.proc.stdout.readline()
        self.proc.wait()
        if self.proc.returncode != 0:
            raise RuntimeError("no window of the title was drawn")
        return float(line)


def timed(watch_args, act):
    watch = Watch(*watch_args)
    t0 = time.monotonic()
    act()
    return (watch.seen() - t0) * 1000


def anchor(tools, env):
    proc = None

    def start():
        nonlocal proc
        proc = subprocess.Popen([tools["anchor"]], env=env)

    ms = timed((tools["watch"], env, "anchor", 0.5, 0.5), start)
    proc.terminate()
    proc.wait()
    return ms


def graph_twice(home, tools, env):
    qv = Console([os.path.join(home, "prog", "QV_5")], home, env)
    try:
        qv.quiet()
        qv.answer(b" ")  # the title screen
        # The time panel's blue fill, a quarter across and 100 of 350 down.
        first = timed((tools["watch"], env, "QV-5", 0.25, 0.29), lambda: qv.key(b"G"))
        qv.answer(b"N")  # no spectrum: the window closes, the main screen comes back
        again = timed((tools["watch"], env, "QV-5", 0.25, 0.29), lambda: qv.key(b"G"))
        qv.answer(b"N")
        return first, again
    except RuntimeError as e:
        raise RuntimeError("QV_5: %s; it showed at last: %r" % (e, qv.tail[-600:]))
    finally:
        qv.end()


def canvas(home, tools, env):
    ed = Console([os.path.join(home, "prog", "Mouse_qv")], home, env)
    try:
        ed.quiet()
        ed.answer("Н".encode())  # "Начало работы"
        ed.answer(b"1\r")  # Um
        # The red time axis, at row 175 of 350.
        return timed((tools["watch"], env, "QV-5", 0.3, 0.5), lambda: ed.key(b" "))
    finally:
        ed.end()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    tools = {"watch": os.path.join(build, "tests", "bench", "window_watch"),
             "anchor": os.path.join(build, "tests", "bench", "window_anchor")}
    missing = [t for t in ("Xvfb",) if shutil.which(t) is None] + [p for p in tools.values() if not os.path.exists(p)]
    if missing:
        print("window benchmark skipped: missing " + ", ".join(missing))
        return 0
    scratch = tempfile.mkdtemp(prefix="qv_window_bench_")
    display = None
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(scratch, "install")], check=True,
                       capture_output=True)
        home = q.private_home(os.path.join(scratch, "install"), os.path.join(scratch, "home"))
        display = q.Display()
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COMSPEC")}
        env.update(DISPLAY=display.name, TERM="xterm-256color")
        runs = {"anchor": [], "Graph, first": [], "Graph, again": [], "Mouse_qv": []}
        for _ in range(rounds):
            runs["anchor"].append(anchor(tools, env))
            first, again = graph_twice(home, tools, env)
            runs["Graph, first"].append(first)
            runs["Graph, again"].append(again)
            runs["Mouse_qv"].append(canvas(home, tools, env))
        print("window benchmark: key to the first drawn frame, Xvfb, %d rounds alternating" % rounds)
        print("%-14s %10s %10s %10s %12s" % ("", "median", "min", "max", "/ anchor"))
        for name, times in runs.items():
            ratio = statistics.median(t / a for t, a in zip(times, runs["anchor"]))
            print("%-14s %7.1f ms %7.1f ms %7.1f ms %12.2f" % (name, statistics.median(times), min(times), max(times),
                                                              ratio))
    finally:
        if display:
            display.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
