"""Helpers of the browser tests: qv5-web started from an installation tree of
the test's own, headless Chromium (Debian's, through python3-selenium) on its
page, the terminal's text and pixels read from the page, and a plain
WebSocket client that speaks the page's protocol."""

import base64
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import qvtmux as q  # noqa: E402

CHROMIUM, DRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"


def need_browser():
    """Selenium and Debian's chromium with its driver, or the test is skipped."""
    for path in (CHROMIUM, DRIVER):
        if not os.path.exists(path):
            q.skip(path + " is missing (apt-get install chromium chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        q.skip("python3-selenium is missing")


class WebServer:
    """qv5-web of the installation `home`, on a free loopback port; its
    standard error (the log) kept in OUT/qv5-web.log."""

    def __init__(self, home, out, *args):
        self.log_path = os.path.join(out, "qv5-web.log")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QV_GRAPHICS"):
            env.pop(name, None)
        self.proc = subprocess.Popen([os.path.join(home, "prog", "qv5-web"), "--listen", "127.0.0.1:0", *args],
                                     stdout=subprocess.PIPE, stderr=open(self.log_path, "w"), env=env, text=True)
        self.url = None
        end = time.time() + q.patience(10)
        while time.time() < end and self.url is None:
            line = self.proc.stdout.readline()
            if not line:
                break
            if line.startswith("http://"):
                self.url = line.strip()
        if self.url is None:
            q.fail("qv5-web printed no address:\n" + self.log())
        m = re.match(r"http://127\.0\.0\.1:(\d+)/([0-9a-f]+)/$", self.url)
        if not m or len(m.group(2)) < 32:
            q.fail("qv5-web's address holds no token of 128 bits or more: " + self.url)
        self.port, self.token = int(m.group(1)), m.group(2)

    def log(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_logged(self, text, seconds=15):
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if text in self.log():
                return
            time.sleep(0.1)
        q.fail("qv5-web never logged %r:\n%s" % (text, self.log()))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(q.patience(20))
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def browser(width=840, height=700, ratio=1):
    """Headless Chromium of that window size and device pixel ratio."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    o = Options()
    o.binary_location = CHROMIUM
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=%d,%d" % (width, height),
              "--force-device-scale-factor=%s" % ratio, "--hide-scrollbars", "--disable-extensions",
              "--no-first-run", "--disable-background-networking"):
        o.add_argument(a)
    return webdriver.Chrome(service=Service(DRIVER), options=o)


class Page:
    """The workbench's page in a browser tab."""

    def __init__(self, driver, url):
        self.d = driver
        self.d.get(url)
        self.wait_until(lambda: self.d.execute_script("return !!(window.qv5 && qv5.term)"), "the page's terminal")

    @staticmethod
    def attached(driver):
        """The page already open in the driver's current tab."""
        page = Page.__new__(Page)
        page.d = driver
        return page

    def wait_until(self, test, what, seconds=20):
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            try:
                if test():
                    return
            except Exception:  # the page may be between loads
                pass
            time.sleep(0.05)
        q.fail("the page never showed " + what, self.text() if what != "the page's terminal" else "")

    def text(self):
        """The terminal's 25 rows as text."""
        return self.d.execute_script(
            "const b = qv5.term.buffer.active; const r = [];"
            "for (let i = 0; i < qv5.term.rows; i++) r.push(b.getLine(b.viewportY + i).translateToString(true));"
            "return r.join('\\n');")

    def wait_for(self, *texts, seconds=20):
        self.wait_until(lambda: all(t in self.text() for t in texts), repr(texts), seconds)
        return self.text()

    def status(self):
        return self.d.execute_script("const s = document.getElementById('status'); return s.hidden ? '' : s.textContent")

    def keys(self, *keys, pause=0.03):
        """Typed into the terminal as a person types, key by key."""
        area = self.d.find_element("css selector", ".xterm-helper-textarea")
        for k in keys:
            area.send_keys(k)
            time.sleep(pause)

    def button(self, label):
        self.d.find_element("xpath", "//div[@id='keys']/button[text()='%s']" % label).click()

    def cell(self):
        return self.d.execute_script("return qv5.cell()")

    def screen_origin(self):
        """The page pixel of the terminal's upper left cell."""
        r = self.d.execute_script("const r = document.querySelector('.xterm-screen').getBoundingClientRect();"
                                  "return [r.left, r.top];")
        return int(round(r[0])), int(round(r[1]))

    def find(self, text):
        """The cell (column, row, from 1) where text first stands on the screen, or None."""
        for row, line in enumerate(self.text().split("\n"), 1):
            if text in line:
                return line.index(text) + 1, row
        return None

    def click_cell(self, col, row):
        """A click of the left button in the middle of that cell."""
        from selenium.webdriver.common.action_chains import ActionChains
        cell, (ox, oy) = self.cell(), self.screen_origin()
        body = self.d.find_element("tag name", "body")
        x = ox + (col - 0.5) * cell["w"] - body.size["width"] / 2
        y = oy + (row - 0.5) * cell["h"] - body.size["height"] / 2
        ActionChains(self.d).move_to_element_with_offset(body, int(x), int(y)).click().perform()

    def screenshot(self):
        """The page's pixels as (width, height, RGB bytes)."""
        png = self.d.get_screenshot_as_png()
        ppm = subprocess.run(["convert", "png:-", "-depth", "8", "ppm:-"], input=png, check=True,
                             capture_output=True).stdout
        parts = ppm.split(maxsplit=4)
        return int(parts[1]), int(parts[2]), parts[4]


def rgb(shot, x, y):
    w, _, data = shot
    o = 3 * (y * w + x)
    return data[o] << 16 | data[o + 1] << 8 | data[o + 2]


def save_ppm(shot, path):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % shot[:2] + shot[2])


# ---------------------------------------------------------------- the picture

def fit_picture(cols, rows, cell_w, cell_h):
    """Where the workbench puts its picture among the cells: (x, y, width,
    height) in terminal pixels, the largest 4:3 above the last row, centred
    on whole cells."""
    area_w, area_h = cols * cell_w, max(rows - 1, 1) * cell_h
    height = min(area_h, area_w * 3 // 4)
    width = height * 4 // 3
    cells_w, cells_h = -(-width // cell_w), -(-height // cell_h)
    return (max(cols - cells_w, 0) // 2 * cell_w, max(rows - 1 - cells_h, 0) // 2 * cell_h, width, height)


def covered(t, span, size):
    """The picture pixels whose centres fall in shown pixel t of `span`, or
    where there are none (an enlarged picture) the one under t's centre."""
    inside = [p for p in range(size) if t <= (p + 0.5) * span / size < t + 1]
    return inside or [int((t + 0.5) * size / span)]


def luma(c):
    v = q.VGA[c]
    return 0.299 * (v >> 16) + 0.587 * (v >> 8 & 255) + 0.114 * (v & 255)


def shown_at_size(pic, width, height):
    """The colours (RGB) the picture must show at width x height: enlarged, the
    pixel under each centre; shrunk, the brightest of those covered (ties to
    the higher colour), as the workbench's encoder scales."""
    index = {v: i for i, v in enumerate(q.VGA)}
    cols = [covered(x, width, pic.width) for x in range(width)]
    rows = [covered(y, height, pic.height) for y in range(height)]
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            best = -1
            for r in rows[y]:
                for c in cols[x]:
                    v = index[pic.at(c, r)]
                    if best < 0 or luma(v) > luma(best) or (luma(v) == luma(best) and v > best):
                        best = v
            line.append(q.VGA[best])
        out.append(line)
    return out


def wrong_pixels(shot, origin, box, want, show=5):
    """Pixels of the page's picture at origin + box that are not the wanted
    colour; sixel colours travel in percent, so a channel may be a little off."""
    x0, y0 = origin[0] + box[0], origin[1] + box[1]
    wrong = 0
    for y, line in enumerate(want):
        for x, w in enumerate(line):
            g = rgb(shot, x0 + x, y0 + y)
            if any(abs((g >> s & 255) - (w >> s & 255)) > 3 for s in (16, 8, 0)):
                if wrong < show:
                    print("page pixel (%d, %d): %06x, not %06x" % (x0 + x, y0 + y, g, w))
                wrong += 1
    return wrong


# ---------------------------------------------------------------- a plain client

class PlainClient:
    """A WebSocket client of its own (RFC 6455, no library): the opening
    request with the headers given, binary messages both ways."""

    def __init__(self, port, path, origin, extra_headers=()):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=q.patience(10))
        key = base64.b64encode(os.urandom(16)).decode()
        head = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1:%d" % port, "Upgrade: websocket",
                "Connection: Upgrade", "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        if origin is not None:
            head.append("Origin: " + origin)
        head += list(extra_headers)
        self.s.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.s.recv(4096)
            if not chunk:
                break
            self.buf += chunk
        self.response, _, self.buf = self.buf.partition(b"\r\n\r\n")
        self.status = int(self.response.split()[1]) if self.response.startswith(b"HTTP/1.1 ") else 0
        self.output = b""
        self.notices = []

    def send(self, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = bytes([0x82, 0x80 | n])
        elif n < 65536:
            head = bytes([0x82, 0x80 | 126]) + struct.pack(">H", n)
        else:
            head = bytes([0x82, 0x80 | 127]) + struct.pack(">Q", n)
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def keys(self, data):
        self.send(b"\x00" + (data.encode() if isinstance(data, str) else data))

    def resize(self, cols, rows, w, h):
        self.send(b"\x01" + struct.pack(">HHHH", cols, rows, w, h))

    def read_for(self, seconds):
        """Takes what arrives for that long (or until the server closes);
        False once it has closed."""
        end = time.time() + seconds
        while time.time() < end:
            frame = self.frame(end - time.time())
            if frame is None:
                continue
            if frame is False:
                return False
        return True

    def frame(self, timeout):
        while True:
            got = self.parse()
            if got is not None:
                return got
            r, _, _ = select.select([self.s], [], [], max(timeout, 0))
            if not r:
                return None
            chunk = self.s.recv(65536)
            if not chunk:
                return False
            self.buf += chunk

    def parse(self):
        b = self.buf
        if len(b) < 2:
            return None
        op, n, at = b[0] & 15, b[1] & 127, 2
        if n == 126:
            if len(b) < 4:
                return None
            n, at = struct.unpack(">H", b[2:4])[0], 4
        elif n == 127:
            if len(b) < 10:
                return None
            n, at = struct.unpack(">Q", b[2:10])[0], 10
        if len(b) < at + n:
            return None
        body, self.buf = b[at:at + n], b[at + n:]
        if op == 2:
            self.output += body
        elif op == 1:
            self.notices.append(body.decode())
        elif op == 8:
            return False
        elif op == 9:  # ping: pong
            self.s.sendall(bytes([0x8A, 0x80 | len(body)]) + b"\0\0\0\0" + body)
        return True

    def wait_output(self, text, seconds=15):
        end = time.time() + q.patience(seconds)
        while time.time() < end:
            if text.encode() in self.output:
                return
            if self.frame(0.1) is False:
                break
        q.fail("the plain client never got %r (got %d bytes, notices %r)" % (text, len(self.output), self.notices))

    def close(self):
        self.s.close()


def plain_get(port, path, headers=()):
    """An HTTP GET by hand: the status and the body."""
    s = socket.create_connection(("127.0.0.1", port), timeout=q.patience(10))
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n%s\r\n"
               % (path, port, "".join(h + "\r\n" for h in headers))).encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), head, body


def private_installation(source, out):
    """A copy of the installation tree for this test alone."""
    return q.private_home(source, os.path.join(out, "home"))


def tools_present():
    if shutil.which("convert") is None:
        q.skip("ImageMagick's convert is missing")
