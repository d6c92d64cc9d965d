#!/usr/bin/env python3
"""The page benchmark: one cursor step in the graph window, from the key to
the updated picture drawn, in the browser's page (headless Chromium on
qv5-web, device pixel ratio 1) against the same step in xterm as a VT340 on
an Xvfb display, QV_5 inside each without a display of its own.

  page   the key dispatched to the page through the DevTools protocol; from
         the keydown's time stamp to the end of the last frame the browser
         presented (its compositor's output, what a screen shows) before the
         step was over, read from a trace of the browser's frames (the step
         is over once 300 ms pass with no output). Also given: to the
         animation frame after the step's last output was parsed, which is
         before that frame is laid out, painted and composited.
  xterm  the key sent to the xterm window (key_to_pixels, beside this
         script's build); from just before it to the last change of the
         picture's pixels in the X server (over once 300 ms pass with no
         change)

The steps alternate, page then xterm, each on a workbench of its own in the
spectrum's cursor; the figures are medians, and the ratio is the median of
the per-step ratios. Then the page's own part alone: the bytes of the last
step written into the page's terminal again, with no key, server or
workbench, to the end of their parse and to their frame presented. Then the
bytes the page received for the whole picture (Graph's time plot and
spectrum) and for one cursor step, and the CPU time of qv5-web while the page
holds the arrow key (30 keys a second for 10 s), in per cent of one core.

Usage: page_bench.py INSTALLATION_DIR BUILD_DIR OUT_DIR [STEPS]. Prints
"skipped: ..." and exits 0 when chromium, Xvfb, xterm or a built part is
missing."""

import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import urllib.request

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
        xterm_ms = []
        page.trace_frames()
        for _ in range(steps):
            page.step()
            xterm_ms.append(xterm.step())
        page_ms, frame_ms = page.stepped()
        ratios = [p / x for p, x in zip(page_ms, xterm_ms)]
        alone_parsed, alone_shown = page.alone(steps)

        def figures(name, ms):
            print("  %-30s %5.2f   (min %.2f, max %.2f)" % (name, statistics.median(ms), min(ms), max(ms)))
        print("cursor step, key to picture drawn (median of %d, ms):" % steps)
        figures("page, to the frame presented", page_ms)
        figures("xterm, to the last pixel", xterm_ms)
        print("  page / xterm  %.2f" % statistics.median(ratios))
        figures("page, to the animation frame", frame_ms)
        print("the page alone, the last two steps' bytes (%d, %d) written again (median of %d, ms):" %
              (*map(len, page.last_steps), len(alone_parsed)))
        figures("parsed", alone_parsed)
        figures("to the frame presented", alone_shown)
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
        # Marks in the browser's trace: the key (at its event's time stamp),
        # the animation frame after each parse, the end of a step.
        self.d.execute_script("""
          window.bench = { key: 0, paint: 0, written: 0, step: [], before: [] };
          addEventListener('keydown', (e) => {
            bench.key = e.timeStamp;
            bench.before = bench.step;
            bench.step = [];
            performance.mark('qv5-key', { startTime: e.timeStamp });
          }, true);
          const write = qv5.term.write.bind(qv5.term);
          qv5.term.write = (data, done) => { bench.step.push(data); write(data, done); };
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
        self.step_bytes, self.frame_ms = [], []
        self.devtools = DevTools(driver.capabilities["goog:chromeOptions"]["debuggerAddress"])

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

    def trace_frames(self):
        self.devtools.start_tracing()

    def step(self):
        before = self.received()
        self.key("rawKeyDown")
        self.key("keyUp")
        time.sleep(0.05)
        self.quiet()
        self.step_bytes.append(self.received() - before)
        self.frame_ms.append(self.d.execute_script("performance.mark('qv5-over'); return bench.paint - bench.key"))

    def stepped(self):
        """Each step's key to its last frame presented, and to its animation
        frame after the last parse (ms)."""
        self.last_steps = [bytes(b for chunk in step for b in chunk) for step in self.d.execute_script(
            "return [bench.before, bench.step].map((s) => s.map((d) => Array.from(d)))")]
        frames = self.devtools.stop_tracing()
        return [(shown - start) / 1000 for start, shown in frames], self.frame_ms

    def alone(self, times):
        """The last two steps' bytes written into the terminal again in turn,
        as the WebSocket hands them over, each changing what the other drew:
        to the end of their parse, and to the last frame presented (ms)."""
        self.devtools.start_tracing()
        parsed = []
        for i in range(times):
            parsed.append(self.d.execute_async_script("""
              const bytes = new Uint8Array(arguments[0]), done = arguments[1];
              const start = performance.now();
              performance.mark('qv5-key', { startTime: start });
              qv5.term.write(bytes, () => done(performance.now() - start));""", list(self.last_steps[i % 2])))
            self.quiet()
            self.d.execute_script("performance.mark('qv5-over')")
        shown = self.devtools.stop_tracing()
        return parsed, [(end - start) / 1000 for start, end in shown]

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


class DevTools(t.PlainClient):
    """The browser's DevTools protocol on its own WebSocket, for a trace of
    the frames it presents."""

    CATEGORIES = "blink.user_timing,disabled-by-default-display.framedisplayed"

    def __init__(self, address):
        port = int(address.rsplit(":", 1)[1])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/version" % port) as r:
            url = json.load(r)["webSocketDebuggerUrl"]
        super().__init__(port, "/" + url.split("/", 3)[3], None)
        self.calls, self.events = 0, []

    def call(self, method, params=None, until=None):
        self.calls += 1
        body = json.dumps({"id": self.calls, "method": method, "params": params or {}}).encode()
        n, mask = len(body), os.urandom(4)
        head = bytes([0x81, 0x80 | n]) if n < 126 else bytes([0x81, 0x80 | 126]) + struct.pack(">H", n)
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))
        calls = self.calls
        until = until or (lambda m: m.get("id") == calls)
        end = time.time() + 60
        while time.time() < end:
            while self.notices:
                m = json.loads(self.notices.pop(0))
                if m.get("method") == "Tracing.dataCollected":
                    self.events += m["params"]["value"]
                if until(m):
                    return m
            if self.frame(1) is False:
                break
        sys.exit("the browser did not answer " + method)

    def start_tracing(self):
        self.events = []
        self.call("Tracing.start", {"categories": self.CATEGORIES, "transferMode": "ReportEvents"})

    def stop_tracing(self):
        """For each span from a "qv5-key" mark to the next "qv5-over" mark:
        its start and the last frame the browser's display compositor put
        out within it (trace microseconds)."""
        self.call("Tracing.end", until=lambda m: m.get("method") == "Tracing.tracingComplete")
        marks = sorted((e["ts"], e["name"]) for e in self.events if e.get("cat") == "blink.user_timing")
        presented = [e["ts"] for e in self.events if e.get("name") == "Display::FrameDisplayed"]
        spans, start = [], None
        for ts, name in marks:
            if name == "qv5-key":
                start = ts
            elif name == "qv5-over" and start is not None:
                shown = [p for p in presented if start < p < ts]
                if not shown:
                    sys.exit("the browser presented no frame for a step")
                spans.append((start, shown[-1]))
                start = None
        return spans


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
