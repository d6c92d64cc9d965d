#!/usr/bin/env python3
"""Who gets nothing from qv5-web: a request without the token, or with a
wrong one, gets no page and no session; a WebSocket opened from another
origin, or from a client that names none, is refused before any workbench
starts; no path leaves the page's folder; clients that hold connections
open without a word are closed after the handshake time, and when they
fill the server's 64 places, the oldest of them makes room for a newcomer
(they keep no one out). Tried with a plain client of the
test's own, and from headless Chromium on a page of another origin (a small
server of the test's own on another free port).

Usage: refusals_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
chromium, its driver or python3-selenium is missing."""

import http.server
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagetest as t  # noqa: E402
from pagetest import q  # noqa: E402

# Another origin's page that tries the workbench's WebSocket with the right
# token: the test reads what happened from window.outcome.
OTHER_PAGE = """<!DOCTYPE html><html><body><script>
window.outcome = 'waiting';
const ws = new WebSocket(location.hash.slice(1));
ws.onopen = () => { window.outcome = 'opened'; };
ws.onclose = (e) => { if (window.outcome === 'waiting') window.outcome = 'refused ' + e.code; };
</script></body></html>"""


def main():
    if len(sys.argv) != 3:
        q.fail("usage: refusals_e2e.py INSTALLATION_DIR OUT_DIR")
    q.need_files(sys.argv[1], ["config.tps", "prog/QV_5", "prog/qv5-web", "web/index.html"])
    out = os.path.abspath(sys.argv[2])
    home = t.private_installation(sys.argv[1], out)
    server = t.WebServer(home, out, "--handshake-timeout", "2s")
    try:
        plain_client(server, home)
        held_open(server)
        t.need_browser()
        from_the_browser(server)
        if "session start" in server.log():
            q.fail("a refused request started a workbench:\n" + server.log())
    finally:
        server.close()
    print("PASS")


def plain_client(server, home):
    port, token = server.port, server.token
    wrong = ("0" if token[0] != "0" else "1") + token[1:]
    own = "http://127.0.0.1:%d" % port
    cases = [
        ("/", 404), ("/index.html", 404), ("/%s/" % wrong, 404), ("/%s/xterm.js" % wrong, 404),
        ("/%s/" % token[:-1], 404), ("/%s/../config.tps" % token, 404), ("/%s/%%2e%%2e/config.tps" % token, 404),
        ("/%s/..%%2fconfig.tps" % token, 404), ("/%s/.hidden" % token, 404), ("/%s/pictures/../../config.tps" % token, 404),
        ("/%s/pictures/qv5-0001.png" % token, 404), ("/%s/" % token, 200), ("/%s/xterm.js" % token, 200),
    ]
    for path, status in cases:
        got, head, body = t.plain_get(port, path)
        if got != status:
            q.fail("GET %s: %d, not %d" % (path, got, status))
        if status == 404 and (b"QV-5" in body or b"xterm" in body.lower()):
            q.fail("GET %s gave away the page" % path)
    _, head, _ = t.plain_get(port, "/%s/" % token)
    for header in (b"Content-Security-Policy:", b"X-Frame-Options: DENY", b"Referrer-Policy: no-referrer"):
        if header not in head:
            q.fail("the page comes without %r" % header)

    session = "/%s/session?cols=80&rows=25" % token
    for origin, path, status in [
        ("http://evil.example", session, 403),
        ("http://127.0.0.1:%d" % (port + 1 if port < 65535 else port - 1), session, 403),
        ("null", session, 403),
        (None, session, 403),
        (own, "/%s/session" % wrong, 404),
        (own, "/session", 404),
        (own, "/%s/other" % token, 403),
    ]:
        c = t.PlainClient(port, path, origin)
        c.close()
        if c.status != status:
            q.fail("a WebSocket from %r to %s: %d, not %d" % (origin, path, c.status, status))
    if "session start" in server.log():
        q.fail("a refused WebSocket started a workbench:\n" + server.log())
    if server.token in server.log():
        q.fail("the log holds the token:\n" + server.log())


def closed_within(s, seconds):
    """Whether the server closes the socket within that time."""
    s.settimeout(seconds)
    try:
        return s.recv(1) == b""
    except (socket.timeout, ConnectionResetError):
        return False
    finally:
        s.settimeout(None)


def held_open(server):
    # Every place taken by connections that send half a request and no more.
    held = []
    for _ in range(64):
        held.append(socket.create_connection(("127.0.0.1", server.port)))
        held[-1].sendall(b"GET / HTTP/1.1\r\n")
    try:
        time.sleep(0.3)
        began = time.time()
        try:
            status = t.plain_get(server.port, "/%s/" % server.token)[0]
        except (OSError, IndexError):
            status = None
        if status != 200 or time.time() - began > q.patience(1):
            q.fail("the page was not served at once while 64 connections were held open: %r" % status)
        if not closed_within(held[0], q.patience(1)):
            q.fail("the oldest connection held open did not make room")
        # The handshake time ends the silent ones.
        if not closed_within(held[-1], q.patience(6)):
            q.fail("a connection that sent nothing outlived the handshake time")
    finally:
        for s in held:
            s.close()


class OtherOrigin(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = OTHER_PAGE.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def from_the_browser(server):
    other = http.server.HTTPServer(("127.0.0.1", 0), OtherOrigin)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    driver = t.browser()
    try:
        target = "ws://127.0.0.1:%d/%s/session?cols=80&rows=25" % (server.port, server.token)
        driver.get("http://127.0.0.1:%d/other.html#%s" % (other.server_address[1], target))
        end = time.time() + q.patience(10)
        outcome = "waiting"
        while time.time() < end and outcome == "waiting":
            outcome = driver.execute_script("return window.outcome")
            time.sleep(0.1)
        if not outcome.startswith("refused"):
            q.fail("a page of another origin got the WebSocket: " + outcome)
        # The address without its token shows nothing of the workbench.
        driver.get("http://127.0.0.1:%d/" % server.port)
        if "QV-5" in driver.title or "nothing here" not in driver.page_source:
            q.fail("the address without the token showed: " + driver.page_source[:200])
    finally:
        driver.quit()
        other.shutdown()


if __name__ == "__main__":
    main()
