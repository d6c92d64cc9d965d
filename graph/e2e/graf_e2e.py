#!/usr/bin/env python3
"""The graph window end to end: QV_5 in a tmux terminal with its SDL window
on an Xvfb display. Graph, Y, an upper frequency, the arrows, Enter, "меню "
and back to the main screen; screenshots of each state are kept for a look.

Usage: graf_e2e.py INSTALLATION_DIR SHOT_DIR. Exits 77 (skipped) when Xvfb,
xdotool, tmux or ImageMagick's import is missing, when the installation is not
complete, or when this build of QV_5 has no graphics window."""

import os
import shutil
import subprocess
import sys
import time

SKIP = 77


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def fail(why, screen=""):
    print("FAIL: " + why)
    if screen:
        print("---- terminal ----\n" + screen + "\n------------------")
    sys.exit(1)


class Session:
    def __init__(self, socket, display, shots):
        self.socket, self.display, self.shots = socket, display, shots

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check, capture_output=True,
                              text=True).stdout

    def terminal_keys(self, *keys):
        self.tmux("send-keys", "-t", "qv", *keys)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "qv")

    def wait_for(self, what, seconds=15, unless=None):
        end = time.time() + seconds
        screen = ""
        while time.time() < end:
            screen = self.screen()
            if unless and unless in screen:
                return None
            if all(w in screen for w in what):
                return screen
            time.sleep(0.1)
        fail("waited for " + repr(what), screen)

    def xdotool(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(["xdotool", *args], check=check, capture_output=True, text=True, env=env)

    def window(self, seconds=10):
        """The id of the window titled QV-5, or None when none comes."""
        end = time.time() + seconds
        while time.time() < end:
            out = self.xdotool("search", "--name", "^QV-5$", check=False).stdout.split()
            if out:
                return out[0]
            time.sleep(0.1)
        return None

    def window_keys(self, wid, *keys, pause=0.05):
        self.xdotool("windowfocus", "--sync", wid, check=False)
        for k in keys:
            self.xdotool("key", "--clearmodifiers", k)
            time.sleep(pause)

    def shot(self, name):
        time.sleep(0.4)  # the window presents on its next poll
        path = os.path.join(self.shots, name + ".png")
        env = dict(os.environ, DISPLAY=self.display)
        subprocess.run(["import", "-window", "root", path], check=True, env=env, capture_output=True)
        with open(path, "rb") as f:
            return f.read()


def main():
    if len(sys.argv) != 3:
        fail("usage: graf_e2e.py INSTALLATION_DIR SHOT_DIR")
    home, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("Xvfb", "xdotool", "tmux", "import"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    needed = ["config.tps", "prog/QV_5", "bgi/litt.chr", "models/demo.dat"]
    missing = [n for n in needed if not os.path.exists(os.path.join(home, n))]
    if missing:
        skip("the installation has no " + ", ".join(missing) + " yet")
    os.makedirs(shots, exist_ok=True)

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    display = ":" + os.read(read_fd, 16).decode().strip()
    os.close(read_fd)
    session = Session("grafe2e%d" % os.getpid(), display, shots)
    env = dict(os.environ, DISPLAY=display, TERM="xterm-256color")
    env.pop("COMSPEC", None)
    try:
        subprocess.run(["tmux", "-L", session.socket, "-f", "/dev/null", "new-session", "-d", "-s", "qv", "-x", "80",
                        "-y", "25", "bash --norc --noprofile"], check=True, env=env)
        run(session, home)
    finally:
        session.tmux("kill-server", check=False)
        xvfb.terminate()
        xvfb.wait()


def run(s, home):
    s.terminal_keys("PS1='$ '; clear; cd '%s' && prog/QV_5; echo exit-code=$?" % home, "Enter")
    s.wait_for(["Для подолжения нажмите Пробел"])
    s.terminal_keys("Space")
    s.wait_for(["Graph", "Quit"])

    s.terminal_keys("G")
    wid = s.window()
    if wid is None:
        screen = s.screen()
        if "could not be opened" in screen or "exit-code=1" in screen:
            lines = [l for l in screen.splitlines() if "could not be opened" in l] or [screen.strip()]
            skip("this QV_5 opens no graphics window: " + lines[0].strip())
        fail("no window titled QV-5 appeared", screen)

    plot = s.shot("1-time-plot-and-question")
    s.window_keys(wid, "x")  # refused with a tone; the question stays
    s.window_keys(wid, "y")
    menu = s.shot("2-upper-frequency-menu")
    s.window_keys(wid, "Up", "Up", "Up", "Return")  # " 25 [ кHz ] "
    spectrum = s.shot("3-spectrum")
    s.window_keys(wid, *(["Right"] * 40 + ["Down"] * 60), pause=0.01)
    cursors = s.shot("4-cursors-moved")
    s.window_keys(wid, "Return")
    end_menu = s.shot("5-end-menu")
    if len({plot, menu, spectrum, cursors, end_menu}) != 5:
        fail("two states of the window look the same")

    # "изменить Fв " for another pass at 250 kHz, then "меню ".
    s.window_keys(wid, "Up", "Return", "Return")
    s.shot("6-second-pass")
    s.window_keys(wid, "Return", "Return")
    end = time.time() + 10
    while s.window(seconds=0.2) is not None and time.time() < end:
        pass
    if s.window(seconds=0.2) is not None:
        fail("the window stayed open after \"меню \"")
    s.wait_for(["Graph", "Quit"])
    s.terminal_keys("Q")
    s.wait_for(["exit-code=0"])
    print("PASS: screenshots in " + s.shots)


if __name__ == "__main__":
    main()
