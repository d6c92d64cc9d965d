#!/usr/bin/env python3
"""The window benchmark: from a key to the first drawn frame of a window, for
QV-5 and for an anchor measured beside it in the same run, on one Xvfb display.

  anchor        window_anchor, a minimal SDL2 program waiting in its terminal:
                from the key to its window, as large as QV-5's, filled with
                one colour on the screen
  Graph, first  QV_5 started afresh, at its main screen: from the G key to the
                time panel's fill on the screen (the first window of the
                process)
  Graph, again  the same QV_5 after N closed the first window: G again
  Mouse_qv      the drawing editor after its set-up: from the space bar to the
                canvas's time axis on the screen

Every program runs in a pseudo-terminal of the script's own, as in a
terminal, with its libraries loaded and waiting for its key; the key is timed
from just before it is written there. window_watch (built beside this script)
looks at the display every 0.2 ms for a new window of the title whose pixels
near the watched point are no longer black, and says its size: the anchor is
given the size of QV-5's window, and every round checks that both match.

Each round measures the three in both locales, a UTF-8 one (C.UTF-8, whose X
compose table is the one of every UTF-8 locale, ru_RU.UTF-8 included) and C,
the order of the programs and of the locales turning round by round; each
program is a fresh process but "again". The figures are the medians of the
rounds with their quartiles and extremes, and each ratio the median of the
per-round ratios, with theirs; the load average is printed before and after.

Usage: window_bench.py BUILD_DIR [ROUNDS]. Prints "skipped: ..." and exits 0
when Xvfb or a built part is missing."""

import os
import pty
import select
import shutil
import signal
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side  # noqa: E402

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
        """The time the window was seen drawn, and its size."""
        line = self.proc.stdout.readline()
        self.proc.wait()
        if self.proc.returncode != 0:
            raise RuntimeError("no window of the title was drawn")
        t, w, h = line.split()
        return float(t), (int(w), int(h))


class Timed:
    """One first frame: milliseconds from the key, and the window's size."""

    def __init__(self, console, watch_args, key):
        watch = Watch(*watch_args)
        t0 = time.monotonic()
        console.key(key)
        seen, self.size = watch.seen()
        self.ms = (seen - t0) * 1000


def anchor(tools, env, scratch, size):
    con = Console([tools["anchor"], str(size[0]), str(size[1])], scratch, env)
    try:
        con.quiet()
        return Timed(con, (tools["watch"], env, "anchor", 0.5, 0.5), b"k")
    finally:
        con.end()


def graph_twice(home, tools, env):
    qv = Console([os.path.join(home, "prog", "QV_5")], home, env)
    try:
        qv.quiet()
        qv.answer(b" ")  # the title screen
        # The time panel's blue fill, a quarter across and 100 of 350 down.
        watched = (tools["watch"], env, "QV-5", 0.25, 0.29)
        first = Timed(qv, watched, b"G")
        qv.answer(b"N")  # no spectrum: the window closes, the main screen comes back
        again = Timed(qv, watched, b"G")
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
        return Timed(ed, (tools["watch"], env, "QV-5", 0.3, 0.5), b" ")
    finally:
        ed.end()


LOCALES = {"UTF-8": "C.UTF-8", "C": "C"}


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
        base = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "COMSPEC")}
        base.update(DISPLAY=display.name, TERM="xterm-256color")
        envs = {label: side_by_side.in_locale(base, name) for label, name in LOCALES.items()}
        # A first Graph, not counted, gives the size of QV-5's window (and warms the caches).
        size = graph_twice(home, tools, envs["UTF-8"])[0].size
        before = side_by_side.load()
        runs = {label: {"anchor": [], "Graph, first": [], "Graph, again": [], "Mouse_qv": []} for label in LOCALES}
        locale_orders = side_by_side.orders(list(LOCALES), rounds)
        for order, locales in zip(side_by_side.orders(["anchor", "Graph", "Mouse_qv"], rounds), locale_orders):
            for label in locales:
                env, got = envs[label], runs[label]
                for item in order:
                    if item == "anchor":
                        shown = [("anchor", anchor(tools, env, scratch, size))]
                    elif item == "Graph":
                        shown = list(zip(("Graph, first", "Graph, again"), graph_twice(home, tools, env)))
                    else:
                        shown = [("Mouse_qv", canvas(home, tools, env))]
                    for name, t in shown:
                        if t.size != size:
                            raise RuntimeError("%s opened %d x %d, the anchor %d x %d" % (name, *t.size, *size))
                        got[name].append(t.ms)
        print("window benchmark: key to the first drawn frame, Xvfb, windows of %d x %d, %d rounds, "
              "the order turning" % (size[0], size[1], rounds))
        print("load average before %s, after %s" % (before, side_by_side.load()))
        for label, got in runs.items():
            print("locale %s (%s):" % (label, LOCALES[label]))
            for line in side_by_side.table(got, "anchor", digits=1):
                print("  " + line)
    finally:
        if display:
            display.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
