#!/usr/bin/env python3
"""The page benchmark: one cursor step in the graph window, from the key to
the updated picture drawn, in the browser's page (headless Chromium on
qv5-web, device pixel ratio 1) against the same step in xterm as a VT340 on
an Xvfb display, QV_5 inside each without a display of its own.

  page   the key dispatched to the page through the DevTools protocol; from
         the keydown's time stamp to the animation frame after the last
         output of the step was parsed (the step is over once 300 ms pass
         with no output)
  xterm  the key sent to the xterm window (key_to_pixels, beside this
         script's build); from just before it to the last change of the
         picture's pixels (over once 300 ms pass with no change)

The steps alternate, page then xterm, each on a workbench of its own in the
spectrum's cursor; the figures are medians, and the ratio is the median of
the per-step ratios. Then the bytes the page received for the whole picture
(Graph's time plot and spectrum) and for one cursor step, and the CPU time of
qv5-web while the page holds the arrow key (30 keys a second for 10 s), in
per cent of one core.

Usage: page_bench.py INSTALLATION_DIR BUILD_DIR OUT_DIR [STEPS]. Prints
"skipped: ..." and exits 0 when chromium, Xvfb, xterm or a built part is
missing."""

import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import pagetest as t  # noqa: E402
from pagetest import q  # noqa: E402

QUIET_MS = 300


def skipped(why):
    print("skipped: " + why)
    sys.exit(0)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: page_bench.py INSTALLATION_DIR BUILD_DIR OUT_DIR [STEPS]")
    source, build, out = (os.path.abspath(a) for a in sys.argv[1:4])
    steps = int(sys.argv[4]) if len(sys.argv) == 5 else 40
    watcher = os.path.join(build, "web", "bench", "key_to_pixels")
    for tool in ("Xvfb", "xterm", "xdotool"):
        if shutil.which(tool) is None:
            skipped(tool + " is not installed")
    if not os.path.exists(watcher) or not os.path.exists(t.CHROMIUM):
        skipped("key_to_pixels or chromium is missing")
    os.makedirs(out, exist_ok=True)
    page_home = q.private_home(source, os.path.join(out, "page-home"))
    xterm_home = q.private_home(source, os.path.join(out, "xterm-home"))
    server = t.WebServer(page_home, out)
    display = q.Display()
    driver = xterm = None
    try:
        driver = t.browser()
        page = PageRoad(driver, server)
        xterm = XtermRoad(display, xterm_home, out, watcher)
        page_ms, xterm_ms, ratios = [], [], []
        for _ in range(steps):
            p, x = page.step(), xterm.step()
            page_ms.append(p)
            xterm_ms.append(x)
            ratios.append(p / x)
        print("cursor step, key to picture drawn (median of %d, ms):" % steps)
        print("  page   %.1f   (min %.1f, max %.1f)" % (statistics.median(page_ms), min(page_ms), max(page_ms)))
        print("  xterm  %.1f   (min %.1f, max %.1f)" % (statistics.median(xterm_ms), min(xterm_ms), max(xterm_ms)))
        print("  page / xterm  %.2f" % statistics.median(ratios))
        print("bytes to the page: whole picture %d, one cursor step %.0f (median)" %
              (page.picture_bytes, statistics.median(page.step_bytes)))
        print("qv5-web CPU while the page holds an arrow key: %.2f %% of one core" % page.cpu_holding_a_key(server))
    finally:
        if driver:
            driver.quit()
        if xterm:
            xterm.close()
        display.close()
        server.close()


class PageRoad:
    def __init__(self, driver, server):
        self.d = driver
        self.page = t.Page(driver, server.url)
        self.page.wait_for("Пробел")
        self.page.keys(" ")
        self.page.wait_for("Fc = ")
        self.d.execute_script("""
          window.bench = { key: 0, paint: 0, written: 0 };
          addEventListener('keydown', (e) => { bench.key = e.timeStamp; }, true);
          qv5.term.onWriteParsed(() => {
            bench.written = performance.now();
            requestAnimationFrame(() => { bench.paint = performance.now(); });
          });""")
        before = self.received()
        self.page.keys("g")
        self.quiet()
        self.page.keys("y")  # the spectrum: the whole picture's second half
        self.quiet()
        self.page.keys("\ue007")  # Enter: the upper frequency as offered
        self.quiet()
        self.picture_bytes = self.received() - before
        self.step_bytes = []

    def received(self):
        return self.d.execute_script("return qv5.received()")

    def quiet(self):
        end = time.time() + 20
        while time.time() < end:
            if self.d.execute_script("return performance.now() - bench.written") > QUIET_MS:
                return
            time.sleep(0.05)

    def key(self, kind, auto_repeat=False):
        self.d.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "key": "ArrowRight", "code": "ArrowRight", "windowsVirtualKeyCode": 39,
            "nativeVirtualKeyCode": 39, "autoRepeat": auto_repeat})

    def step(self):
        before = self.received()
        self.key("rawKeyDown")
        self.key("keyUp")
        time.sleep(0.05)
        self.quiet()
        self.step_bytes.append(self.received() - before)
        return self.d.execute_script("return bench.paint - bench.key")

    def cpu_holding_a_key(self, server, seconds=10, rate=30):
        def cpu():
            with open("/proc/%d/stat" % server.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        start, wall = cpu(), time.monotonic()
        for i in range(seconds * rate):
            self.key("rawKeyDown", auto_repeat=i > 0)
            time.sleep(max(0.0, wall + (i + 1) / rate - time.monotonic()))
        self.key("keyUp")
        used, wall = cpu() - start, time.monotonic() - wall
        return 100.0 * used / wall


class XtermRoad:
    """xterm as a VT340 (10 x 20 cells, 80 x 25) that takes synthetic keys."""

    def __init__(self, display, home, out, watcher):
        self.display, self.watcher = display, watcher
        self.log = os.path.join(out, "xterm.log")
        if os.path.exists(self.log):
            os.remove(self.log)
        env = dict(os.environ, DISPLAY=display.name, TERM="xterm")
        for name in ("WAYLAND_DISPLAY", "COLORTERM", "QV_GRAPHICS"):
            env.pop(name, None)
        self.proc = subprocess.Popen(
            ["xterm", "-ti", "vt340", "-fn", "10x20", "-geometry", "80x25+0+0", "-b", "0", "-title", "QV5BENCH",
             "-xrm", "XTerm*numColorRegisters: 64", "-xrm", "XTerm*cursorBlink: false",
             "-xrm", "XTerm*allowSendEvents: true", "-l", "-lf", self.log,
             "-e", "bash", "--norc", "--noprofile", "-c", "cd '%s' && env -u DISPLAY prog/QV_5" % home],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wid = None
        end = time.time() + 30
        while time.time() < end and self.wid is None:
            found = display.xdotool("search", "--name", "^QV5BENCH$", check=False).stdout.split()
            self.wid = found[0] if found else None
            time.sleep(0.1)
        if self.wid is None:
            sys.exit("xterm never showed its window")
        self.wait_logged("Пробел")
        self.display.keys(self.wid, "space")
        self.wait_logged("Fc = ")
        self.quiet()
        self.display.keys(self.wid, "g")
        self.wait_logged("\x1bP")
        self.quiet()
        self.display.keys(self.wid, "y")
        self.quiet()
        self.display.keys(self.wid, "Return")
        self.quiet()
        # The picture: 608 x 480 of 640 x 480 on 80 x 24 cells of 10 x 20, centred on whole cells.
        self.box = t.fit_picture(80, 25, 10, 20)

    def wait_logged(self, text, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(self.log) and text.encode() in open(self.log, "rb").read():
                return
            time.sleep(0.1)
        sys.exit("xterm never showed " + repr(text))

    def quiet(self, seconds=0.8):
        size, since = -1, time.time()
        while time.time() - since < seconds:
            now = os.path.getsize(self.log)
            if now != size:
                size, since = now, time.time()
            time.sleep(0.1)

    def step(self):
        x, y, w, h = self.box
        r = subprocess.run([self.watcher, self.wid, "Right", str(x), str(y), str(w), str(h), str(QUIET_MS), "3000"],
                           env=dict(os.environ, DISPLAY=self.display.name), capture_output=True, text=True)
        ms = float(r.stdout.strip() or -1)
        if ms < 0:
            sys.exit("xterm's picture did not change after the key: " + r.stderr)
        return ms

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()


if __name__ == "__main__":
    main()
