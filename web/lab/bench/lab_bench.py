#!/usr/bin/env python3
"""The lab server under a class: a cursor step of the spectrum's graph window
from the key to the whole updated picture received, for one student stepping
alone and for 30 stepping at once, in rounds that alternate on the same
server with the same 30 sessions open, as a ratio; and the memory each
session costs the network side (qv5-web's resident set with the 30 sessions
against none) and each student's box (their control group's memory).

Usage (as root): lab_bench.py INSTALLATION_DIR OUT_DIR [STUDENTS [ROUNDS [STEPS]]]."""

import glob
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import labtest as t  # noqa: E402


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def box_memory(name):
    """The control group's memory now (v1 or v2), in bytes: named after the student's account."""
    for pattern in ("/sys/fs/cgroup/memory/**/qv5/%s/memory.usage_in_bytes" % name,
                    "/sys/fs/cgroup/**/qv5/%s/memory.current" % name):
        found = glob.glob(pattern, recursive=True)
        if found:
            with open(found[0]) as f:
                return int(f.read())
    return 0


def steps_at_once(clients, steps, pause):
    """Each client's steps, on threads of their own. With a pause each step
    begins once its workbench has been quiet that long, as a student's key
    after a look at the picture; without, keys follow each other as a held
    arrow key's do, and the workbench's frame pacing sets the step."""
    got = [[] for _ in clients]

    def step(c):
        if pause:
            c.quiet(pause)
        return t.cursor_step(c)

    def run(i):
        got[i] = [step(clients[i]) for _ in range(steps)]
        clients[i].quiet(0.2)
    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(clients))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    return [s for g in got for s in g]


def median(v):
    v = sorted(v)
    return v[len(v) // 2]


def main():
    home, out = sys.argv[1], sys.argv[2]
    students = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    steps = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    # The clients answer pings only while they read: idle ones are kept.
    lab = t.Lab(home, out, "file", "memory = 256M\nlinger = 5m\nidle = 10m\n")
    try:
        names = ["b%02d" % i for i in range(students)]
        for n in names:
            lab.add_file_student(n, "pw of " + n)
        lab.start()
        before = rss_kb(lab.web.pid)
        clients = []
        for n in names:
            c = lab.student(n, "pw of " + n)
            t.open_spectrum(c)
            clients.append(c)
        with_sessions = rss_kb(lab.web.pid)
        boxes = [box_memory(lab.prefix + n) for n in names]
        for pause, what in ((0.05, "after a pause"), (0, "keys back to back")):
            alone, together = [], []
            for _ in range(rounds):
                alone += steps_at_once(clients[:1], steps, pause)
                together += steps_at_once(clients, steps, pause)
            a, b = median(alone), median(together)
            print("cursor step %s, key to whole picture received (median, ms):" % what)
            print("  1 student stepping        %6.1f   (%d steps)" % (1000 * a, len(alone)))
            print("  %d students at once       %6.1f   (%d steps, 95th percentile %.1f)"
                  % (students, 1000 * b, len(together), 1000 * sorted(together)[int(len(together) * 0.95)]))
            print("  %d at once / 1 alone       %6.2f" % (students, b / a))
        print("qv5-web's resident memory: %d KB with no session, %d KB with %d: %.0f KB a session"
              % (before, with_sessions, students, (with_sessions - before) / students))
        print("a student's box (workbench in the spectrum view): median %.1f MB"
              % (median(boxes) / 2 ** 20))
        for c in clients:
            c.close()
    finally:
        lab.cleanup()


if __name__ == "__main__":
    main()
