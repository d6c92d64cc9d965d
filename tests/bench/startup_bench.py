#!/usr/bin/env python3
"""The start-up benchmark: QV_5 from its process start to its whole title
screen in a terminal, beside an anchor measured in the same run, and two
variants of QV_5 that show what bounds it:

  anchor          cat writing the same screen bytes, as QV_5 wrote them, into
                  the same kind of terminal (its own screen replayed)
  QV_5            a fresh QV_5 on its installation, no display set, from the
                  fork of its process to the last byte of its title screen
  children exit   the same, its interpreter a minimal C program that exits at
                  once (exit_at_once, built beside this script): the three
                  start-up lines as the cheapest children there are, each on
                  its pseudo-terminal, in its session
  no children     the same, its interpreter a file that is not there: the
                  three lines start nothing, the rest of the start is the same

Each runs in a pseudo-terminal of 80 x 25 made by this script, raw, set up
alike before the fork, in the UTF-8 locale C.UTF-8; the time runs from just
before the fork until the script has read as many bytes as the title screen
holds. The order of the four turns round by round. The figures are the
medians of the rounds with their quartiles and extremes, each ratio the
median of the per-round ratios with theirs, and the load average is printed
before and after. The title screen's bytes are those of a first run, taken
when QV_5 has been quiet for half a second.

Usage: startup_bench.py BUILD_DIR [ROUNDS]."""

import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import qvtmux as q  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import side_by_side  # noqa: E402

QUIET = 0.5  # seconds without output: the title screen waits for its key
LIMIT = 20.0


def start(argv, cwd, env):
    """The program on the slave side of a new raw 80 x 25 pseudo-terminal:
    (pid, master fd, monotonic time just before the fork)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    t0 = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    os.close(slave)
    return pid, master, t0


def read_until(master, enough):
    """Reads until enough(data) holds; the data and the time it did."""
    data = b""
    end = time.monotonic() + LIMIT
    while not enough(data):
        if time.monotonic() > end:
            raise RuntimeError("no screen after %d bytes: %r" % (len(data), data[-200:]))
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data, time.monotonic()


def finish(pid, master):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(master)


def title_bytes(qv5, home, env):
    """The bytes of QV_5's title screen: all it writes before it waits."""
    pid, master, _ = start([qv5], home, env)
    data = b""
    try:
        last = time.monotonic()
        while time.monotonic() - last < QUIET:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                data += os.read(master, 65536)
                last = time.monotonic()
    finally:
        finish(pid, master)
    return data


def timed(argv, cwd, env, size):
    pid, master, t0 = start(argv, cwd, env)
    try:
        _, t1 = read_until(master, lambda d: len(d) >= size)
    finally:
        finish(pid, master)
    return (t1 - t0) * 1000


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    cat = shutil.which("cat")
    exit_at_once = os.path.join(build, "tests", "bench", "exit_at_once")
    if not os.path.exists(exit_at_once):
        print("start-up benchmark skipped: missing " + exit_at_once)
        return 0
    scratch = tempfile.mkdtemp(prefix="qv_startup_bench_")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(scratch, "install")], check=True,
                       capture_output=True)
        home = q.private_home(os.path.join(scratch, "install"), os.path.join(scratch, "home"))
        qv5 = os.path.join(home, "prog", "QV_5")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COMSPEC")}
        env = side_by_side.in_locale(dict(env, TERM="xterm-256color"), "C.UTF-8")
        screen = title_bytes(qv5, home, env)
        if not screen:
            raise RuntimeError("QV_5 wrote no title screen")
        replay = os.path.join(scratch, "title.bin")
        with open(replay, "wb") as f:
            f.write(screen)
        programs = {
            "anchor": [cat, replay],
            "QV_5": [qv5],
            "children exit": [qv5],
            "no children": [qv5],
        }
        envs = {"children exit": dict(env, COMSPEC=exit_at_once),
                "no children": dict(env, COMSPEC=os.path.join(scratch, "no-interpreter"))}
        runs = {name: [] for name in programs}
        before = side_by_side.load()
        for order in side_by_side.orders(list(programs), rounds):
            for name in order:
                runs[name].append(timed(programs[name], home, envs.get(name, env), len(screen)))
        print("start-up benchmark: process start to the whole title screen (%d bytes), %d rounds, the order turning"
              % (len(screen), rounds))
        print("load average before %s, after %s" % (before, side_by_side.load()))
        for line in side_by_side.table(runs, "anchor"):
            print(line)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
