#!/usr/bin/env python3
"""A workbench session through qv5-web, with a plain WebSocket client of the
test's own in place of the page: the session comes up at the client's size;
a second connection takes it over, the first being told so, and gets the
screen repainted whole, the terminal's modes first; a message larger than
the server takes drops that connection but not the session; a session whose
client went away lives on for the time set, and then ne's unsaved edit is
saved aside ("#signal.inc") before the workbench ends; the log has one line
for the start and one for the end, and a new connection starts a new
workbench, which takes the saved text into its history.

Usage: sessions_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when ne
or a part of the installation is missing."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagetest as t  # noqa: E402
from pagetest import q  # noqa: E402

LINGER = 10  # seconds
IDLE = 2


def main():
    if len(sys.argv) != 3:
        q.fail("usage: sessions_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_tools("ne")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/qv5-web", "prog/command", "models/demo.inc"])
    out = os.path.abspath(sys.argv[2])
    home = t.private_installation(sys.argv[1], out)
    server = t.WebServer(home, out, "--linger", "%ds" % LINGER, "--idle", "%ds" % IDLE)
    try:
        run(server, home)
    finally:
        server.close()
    print("PASS")


def connect(server, cols=80, rows=25):
    c = t.PlainClient(server.port, "/%s/session?cols=%d&rows=%d&w=%d&h=%d"
                      % (server.token, cols, rows, cols * 10, rows * 19), "http://127.0.0.1:%d" % server.port)
    if c.status != 101:
        q.fail("the WebSocket was not opened: " + c.response.decode(errors="replace"))
    return c


def run(server, home):
    work = os.path.join(home, "work")
    first = connect(server, 100, 30)
    first.wait_output("Пробел")
    first.keys(" ")
    first.wait_output("Fc = ")
    server.wait_logged("session start: ")

    # A second connection takes the session; the first is told and closed.
    first.output = b""
    second = connect(server)
    second.wait_output("Fc = ")
    if not second.output.startswith(b"\x1b[?1049h"):
        q.fail("the second connection did not get the alternate screen first: %r" % second.output[:40])
    if not first.read_for(q.patience(3)) is False and "taken" not in first.notices:
        pass
    end = time.time() + q.patience(5)
    while time.time() < end and "taken" not in first.notices:
        if first.frame(0.1) is False:
            break
    if "taken" not in first.notices:
        q.fail("the first connection was not told it was taken over: %r" % first.notices)
    first.close()

    # A client that answers the pings stays however long it only reads; one
    # that answers nothing is dropped once the idle time has passed.
    if second.read_for(q.patience(2 * IDLE + 1)) is False:
        q.fail("a connection that answers the pings was dropped as idle")
    time.sleep(2 * IDLE + 1)
    if second.read_for(q.patience(2)):
        q.fail("a connection that answered nothing for %d s was kept" % (2 * IDLE + 1))
    second.close()
    second = connect(server)
    second.wait_output("Fc = ")

    # A message past the bound ends that connection; the session waits.
    second.send(b"\x00" + b"x" * 70000)
    if second.read_for(q.patience(5)):
        q.fail("a 70 KB message did not end the connection")
    second.close()
    third = connect(server)
    third.wait_output("Fc = ")
    if server.log().count("session start") != 1:
        q.fail("a new connection started a second workbench:\n" + server.log())

    # ne with an unsaved edit; the client goes away for longer than the linger.
    third.output = b""
    third.keys("E")
    third.wait_output("L:")  # ne's status line
    third.wait_output("signal.inc")
    time.sleep(0.5)
    third.keys("QV5 UNSAVED EDIT")
    time.sleep(0.5)
    third.close()
    # ne keeps it in its own directory, the one the workbench runs in.
    kept = os.path.join(home, "#signal.inc")
    end = time.time() + q.patience(LINGER + 20)
    while time.time() < end and "session end" not in server.log():
        time.sleep(0.2)
    if "session end" not in server.log() or "hung up: no browser came back" not in server.log():
        q.fail("the session did not end when no one came back:\n" + server.log())
    if not os.path.exists(kept) or "QV5 UNSAVED EDIT" not in open(kept, errors="replace").read():
        q.fail("ne's unsaved edit was not saved aside as #signal.inc: %r" % sorted(os.listdir(home)))
    if "QV5 UNSAVED EDIT" in open(os.path.join(work, "signal.inc"), errors="replace").read():
        q.fail("the unsaved edit went into signal.inc itself")
    if server.log().count("session start") != 1 or server.log().count("session end") != 1:
        q.fail("not one line for the start and one for the end:\n" + server.log())

    # Next time: a workbench of its own again, which takes the saved text
    # into its history and says so on the title screen.
    fourth = connect(server)
    fourth.wait_output("Пробел")
    fourth.wait_output("Несохранённая правка цела: Load, Моя ")
    if os.path.exists(kept):
        q.fail("#signal.inc is still there once the next start kept it")
    fourth.close()
    server.wait_logged("session start", 5)
    if server.log().count("session start") != 2:
        q.fail("a connection after the end did not start a new workbench:\n" + server.log())


if __name__ == "__main__":
    main()
