#!/usr/bin/env python3
"""The lab server as an attacker and another student try it. Logins: a wrong
password and an unknown name are refused and slowed, an account's failures
are limited, a login from another page is refused, and no password reaches a
log; PAM's accounts get in only as members of the lab's group, never root.
Cookies: none, a forged one, one from another origin, one after its logout or
past its lifetime get no workbench; another student's gets that student's
own. Paths with ".." or encodings stay in the page's files. A model program
in a box cannot see another student's workspace, the homes, the server's
files or the network, nor write to the system, nor make a user namespace
(whose root reaches the kernel's namespaced administration); a picture F12 saves reaches
its student's login alone, a link in its place gives nothing, and a big
one asked for again and again without reading is refused past two at once; a fork bomb, a memory hog, a
program that never ends and disk fillers in one session are stopped with a
message while a second student's session goes on working. One client
that holds the server's connections open with requests it never finishes,
and many WebSockets of one login that are never read, keep no other student
out. A password the teacher resets or removes ends the logins it opened.

Usage: lab_security_e2e.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) when
not run as root, or bubblewrap or ne is missing."""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import labtest as t  # noqa: E402
from labtest import q  # noqa: E402

LIFETIME = 12  # seconds a login lasts here
PASSWORDS = {"anna": "anna's secret 1", "boris": "b0ris-secret", "carla": "carla secret 3"}


def main():
    if len(sys.argv) != 3:
        q.fail("usage: lab_security_e2e.py INSTALLATION_DIR OUT_DIR")
    t.need_root_and_tools()
    q.need_files(sys.argv[1], ["prog/QV_5", "prog/qv5-web", "prog/qv5-lab-helper", "prog/qv5-box-start",
                               "web/login.html", "tp/tpc"])
    out = os.path.abspath(sys.argv[2])
    lab = t.Lab(sys.argv[1], os.path.join(out, "file"), "file",
                "failures_per_account = 3\nlogin_lifetime = %ds\ncpu_time = 4s\n" % LIFETIME)
    try:
        for name, pw in PASSWORDS.items():
            lab.add_file_student(name, pw)
        lab.start()
        logins(lab)
        paths(lab)
        anna, boris = cookies(lab)
        box(lab, anna, boris)
        limits(lab, anna, boris)
        pictures(lab, anna)
        logout_and_expiry(lab, anna, boris)
        one_client_keeps_no_one_out(lab)
        new_passwords_end_the_old_logins(lab)
        secrets_stay_out_of_the_logs(lab)
    except SystemExit:
        print(lab.logs())
        raise
    finally:
        lab.cleanup()
    pam_logins(sys.argv[1], os.path.join(out, "pam"))
    print("PASS")


def slow_refusal(lab, name, password, why):
    began = time.time()
    status, cookie, text = lab.login(name, password)
    took = time.time() - began
    if status != 401 or cookie:
        q.fail("%s: answered %d %r with cookie %r" % (why, status, text, cookie))
    if took < 1.5:
        q.fail("%s: refused after %.2f s, not slowed" % (why, took))


def logins(lab):
    slow_refusal(lab, "anna", "not anna's password", "a wrong password")
    slow_refusal(lab, "zed", "whatever it is", "an unknown name")
    slow_refusal(lab, "../../etc", "x", "a name that is a path")
    # The proxy's header counts only from a configured proxy (none here).
    lab.login("carla", "wrong 1", {"X-Forwarded-For": "203.0.113.9"})
    lab.wait_logged("refused login: carla from 127.0.0.1")
    if "203.0.113.9" in lab.logs():
        q.fail("an address from X-Forwarded-For of no trusted proxy was believed")
    for i in (2, 3):
        lab.login("carla", "wrong %d" % i)
    status, cookie, text = lab.login("carla", PASSWORDS["carla"])
    if status != 429 or cookie:
        q.fail("after three failures carla's right password still got %d %r" % (status, text))
    lab.wait_logged("refused login: carla from 127.0.0.1: too many failed tries")
    status, cookie, _ = lab.login("anna", PASSWORDS["anna"], {"Origin": "http://evil.example"})
    if status != 403 or cookie:
        q.fail("a login from another page's origin got %d" % status)
    lab.wait_logged("refused a login from 127.0.0.1: not from this page")


def raw_get(lab, target, cookie=None):
    """The target exactly as given, with the login's cookie or none: status and body."""
    status, _, body = t.page_tools.plain_get(lab.port, target, ["Cookie: qv5_session=" + cookie] if cookie else [])
    return status, body


TRAVERSALS = ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2f..%2fetc%2fpasswd",
              "/login.js/../../../../etc/passwd", "//etc/passwd", "/.%2e/.%2e/etc/passwd", "/%252e%252e/etc/passwd",
              "/\\..\\..\\etc\\passwd", "/pictures/../../../../etc/passwd", "/pictures/..%2f..%2fetc%2fpasswd",
              "/index.html%00.js", "/.htaccess", "/xterm.js/", "/../web/page.js"]


def paths(lab):
    status, body = raw_get(lab, "/")
    if status != 200 or b"login.js" not in body or b"xterm.js" in body:
        q.fail("before a login / is not the login page: %d %r" % (status, body[:200]))
    for target in ("/page.js", "/xterm.js", "/index.html?x", "/whoami", "/session"):
        status, body = raw_get(lab, target)
        if status == 200 and target != "/index.html?x":
            q.fail("%s was served before a login" % target)
        if target == "/index.html?x" and b"xterm.js" in body:
            q.fail("the workbench's page was served before a login")
    _, cookie, _ = lab.login("boris", PASSWORDS["boris"])
    for who in (None, cookie):
        for target in TRAVERSALS:
            status, body = raw_get(lab, target, who)
            if b"root:x:0:0" in body or (status == 200 and target != "/xterm.js/"):
                q.fail("%s%s gave %d: %r" % (target, " with a login" if who else "", status, body[:120]))
    status, body = raw_get(lab, "/page.js", cookie)
    if status != 200 or b"WebSocket" not in body:
        q.fail("the page's own file is not served after a login: %d" % status)


def cookies(lab):
    # No cookie, a forged one, another origin: no WebSocket.
    anna = lab.student("anna", PASSWORDS["anna"])
    forged = anna.cookie[:40] + ("0" if anna.cookie[40] != "0" else "1") + anna.cookie[41:]
    for cookie, origin, what in ((None, lab.origin, "no cookie"), (forged, lab.origin, "a forged cookie"),
                                 (anna.cookie, "http://evil.example", "another origin"),
                                 (anna.cookie, None, "no origin")):
        c = t.Client(lab.port, cookie, origin)
        if c.status != 403:
            q.fail("a WebSocket with %s was answered %d" % (what, c.status))
        c.close()
    lab.wait_logged("refused a WebSocket without a login")
    lab.wait_logged("refused a WebSocket from origin 'http://evil.example'")
    # Boris's own login reaches his workbench, never anna's, which stays hers.
    anna.output = b""
    boris = lab.student("boris", PASSWORDS["boris"])
    anna.quiet(1)
    if "taken" in anna.notices:
        q.fail("boris's login took anna's workbench")
    lab.wait_logged("session start: boris")
    # A second login of anna's takes her running workbench over.
    again = lab.student_again("anna", PASSWORDS["anna"])
    end = time.time() + q.patience(10)
    while "taken" not in anna.notices and time.time() < end:
        anna.pump(0.1)
    if "taken" not in anna.notices:
        q.fail("a second login of anna's did not take her workbench over: %r" % anna.notices)
    if lab.logs().count("session start: anna") != 1:
        q.fail("a second login of anna's started a second workbench:\n" + lab.logs())
    anna.close()
    return again, boris


def box(lab, anna, boris):
    """A model program of anna's looks around its box."""
    probe = os.path.join(lab.work_dir("anna"), "probe.txt")
    theirs = lab.workspace("boris")
    lab.model_program("anna", r"""
out=$PWD/probe.txt
{
  test -e '%(theirs)s' && echo "sees boris" || echo "no boris"
  cat '%(theirs)s/qv5/work/signal.inc' >/dev/null 2>&1 && echo "read boris" || echo "cannot read boris"
  ls -A '%(root)s' | tr '\n' ' ' | sed 's/^/workspaces root: /'; echo
  echo "home: $(ls -A /home | wc -l)"
  cat '%(passwd)s' >/dev/null 2>&1 && echo "read passwords" || echo "cannot read passwords"
  cat '%(weblog)s' >/dev/null 2>&1 && echo "read the log" || echo "cannot read the log"
  python3 -c "import socket; s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); s.connect('%(sock)s')" \
    2>/dev/null && echo "reached the helper" || echo "no helper"
  python3 -c "import socket; socket.create_connection(('127.0.0.1', %(port)d), 2)" 2>/dev/null \
    && echo "reached the server" || echo "no network"
  touch /usr/qv5-was-here 2>/dev/null && echo "wrote the system" || echo "system read-only"
  touch "$HOME/mine" && echo "wrote the workspace"
  echo private > /tmp/mine && echo "wrote its /tmp"
  echo "uid $(id -u)"
  grep NoNewPrivs /proc/self/status | tr -d '\t'
  echo "ptys: $(ls /dev/pts | grep -c '^[0-9]')"
  unshare --user --map-root-user true 2>/dev/null && echo "made a user namespace" || echo "no user namespace"
} > "$out" 2>&1
exit 0""" % {"theirs": theirs, "root": lab.root, "passwd": lab.passwords, "weblog": lab.web_log,
             "sock": os.path.join(lab.out, "helper.sock"), "port": lab.port})
    if os.path.exists(probe):
        os.unlink(probe)
    mark = t.rerun_model(anna)
    end = time.time() + q.patience(30)
    while not os.path.exists(probe) and time.time() < end:
        anna.pump(0.1)
    anna.quiet(1)
    if not os.path.exists(probe):
        q.fail("anna's model program did not run: " + anna.output[mark:].decode(errors="replace")[-500:])
    with open(probe) as f:
        said = f.read()
    uid = os.stat(lab.workspace("anna")).st_uid
    for want in ("no boris", "cannot read boris", "workspaces root: students", "home: 0", "cannot read passwords",
                 "cannot read the log", "no helper", "no network", "system read-only", "wrote the workspace",
                 "uid %d" % uid, "NoNewPrivs:1", "wrote its /tmp", "no user namespace"):
        if want not in said:
            q.fail("anna's model program in its box: no %r in\n%s" % (want, said))
    if "images" in said:
        q.fail("the workspaces' images show in the box:\n" + said)
    if uid == os.stat(lab.workspace("boris")).st_uid or uid < 100:
        q.fail("anna and boris do not have uids of their own")
    # Her limits' group is her account's: another lab's anna is another account.
    for pid in lab.processes_of("anna"):
        with open("/proc/%d/cgroup" % pid) as f:
            pids_group = [l.split(":", 2)[2].strip() for l in f if l.split(":")[1] in ("pids", "")][0]
        if not pids_group.endswith("/qv5/" + lab.prefix + "anna"):
            q.fail("anna's process %d is in the control group %s" % (pid, pids_group))


def limited_run(lab, anna, boris, script, says, what):
    """Anna's model does harm; boris's session works meanwhile; anna is told."""
    lab.model_program("anna", script)
    mark = t.rerun_model(anna)
    time.sleep(1)
    dat = os.path.join(lab.work_dir("boris"), "signal.dat")
    before = os.stat(dat).st_mtime_ns
    t.rerun_model(boris)
    end = time.time() + q.patience(60)
    while os.stat(dat).st_mtime_ns == before and time.time() < end:
        boris.pump(0.1)
        anna.pump(0)
    if os.stat(dat).st_mtime_ns == before:
        q.fail("boris's model did not run while anna's %s ran" % what)
    boris.quiet(0.5)
    if not anna.wait_output("Модель не досчитала", 120, mark):
        q.fail("anna's %s was not stopped: %s" % (what, anna.output[mark:].decode(errors="replace")[-400:]))
    if says:
        anna.must_see(says, 10, mark)
    anna.quiet(0.5)
    # Nothing of the model is left: the workbench and the editor's shell at most.
    left = lab.processes_of("anna")
    if len(left) > 3:
        q.fail("after anna's %s, %d of her processes are left" % (what, len(left)))
    anna.keys(" ")
    anna.quiet(0.5)


def limits(lab, anna, boris):
    # The bomb's first shell ends when it cannot fork; its children go with its session.
    limited_run(lab, anna, boris, "b() { b & b; }; b", None, "fork bomb")
    # One whose children leave for sessions of their own is stopped by the helper at the limit.
    limited_run(lab, anna, boris, "exec python3 -c \"import os\nwhile True:\n  try:\n    if os.fork() == 0:"
                " os.setsid()\n  except OSError:\n    pass\"", "(сверх предела)", "fork bomb that leaves its session")
    lab.wait_logged("anna's programs reached the process limit")
    limited_run(lab, anna, boris, "exec python3 -c \"x = []\nwhile True: x.append(b'q' * (1 << 20))\"",
                "(сверх предела)", "memory hog")
    limited_run(lab, anna, boris, "while :; do :; done", "(время ЦП вышло)", "endless loop")
    limited_run(lab, anna, boris, "exec head -c 40000000 /dev/zero > big", "(большой файл)", "too large a file")
    limited_run(lab, anna, boris, "i=0; while head -c 8000000 /dev/zero > fill$i; do i=$((i+1)); done; exit 3",
                "(код 3)", "disk filler")
    work = lab.work_dir("anna")
    filled = sum(os.path.getsize(os.path.join(work, f)) for f in os.listdir(work) if f.startswith(("fill", "big")))
    if filled > 64 * 1024 * 1024:
        q.fail("anna's workspace took %d bytes, past its 64 MB" % filled)
    for f in os.listdir(work):
        if f.startswith(("fill", "big")):
            os.unlink(os.path.join(work, f))


def pictures(lab, anna):
    """F12's picture, offered to anna's page and given to her login alone;
    a link or a pipe of hers in its place gives nothing."""
    t.open_spectrum(anna)
    anna.notices.clear()
    anna.keys("\x1b[24~")  # F12
    end = time.time() + q.patience(20)
    while not any(n.startswith("picture ") for n in anna.notices) and time.time() < end:
        anna.pump(0.1)
    saved = [n[8:] for n in anna.notices if n.startswith("picture ")]
    if not saved:
        q.fail("anna's page was not told of the picture F12 saved: %r" % anna.notices)
    name = saved[0]
    with open(os.path.join(lab.work_dir("anna"), name), "rb") as f:
        want = f.read()
    _, mine, _ = lab.login("anna", PASSWORDS["anna"])
    _, theirs, _ = lab.login("boris", PASSWORDS["boris"])
    status, body = raw_get(lab, "/pictures/" + name, mine)
    if status != 200 or body != want or not body.startswith(b"\x89PNG"):
        q.fail("anna's picture came to her login as %d, %d bytes (the file has %d)" % (status, len(body), len(want)))
    if raw_get(lab, "/pictures/" + name, theirs)[0] != 404:
        q.fail("boris's login got a picture of anna's name")
    uid = os.stat(lab.workspace("anna")).st_uid
    link, pipe = os.path.join(lab.work_dir("anna"), "qv5-9999.png"), os.path.join(lab.work_dir("anna"), "qv5-9998.png")
    os.symlink(lab.passwords, link)
    os.lchown(link, uid, uid)
    os.mkfifo(pipe)
    os.chown(pipe, uid, uid)
    for fake in ("qv5-9999.png", "qv5-9998.png"):
        status, body = raw_get(lab, "/pictures/" + fake, mine)
        if status != 404:
            q.fail("%s (a link to the password file, a pipe) gave %d: %r" % (fake, status, body[:80]))
    for f in (link, pipe):
        os.unlink(f)
    big_pictures_asked_again_and_again(lab, mine, uid)
    # Enter ends the measurement; "меню " leaves the graphics.
    anna.keys("\r")
    anna.quiet(0.5)
    anna.keys("\x1b[B\r")
    anna.quiet(0.8)


def big_pictures_asked_again_and_again(lab, cookie, uid):
    """A picture is sent from memory: anna asks for a big one of hers three
    times at once and reads none; the third is refused, and once she lets
    the others go she gets it again."""
    big = os.path.join(lab.work_dir("anna"), "qv5-9997.png")
    with open(big, "wb") as f:
        f.write(b"\x89PNG" + b"\0" * (15 << 20))
    os.chown(big, uid, uid)
    asks = []
    for _ in range(3):
        s = socket.create_connection(("127.0.0.1", lab.port), timeout=q.patience(20))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(("GET /pictures/qv5-9997.png HTTP/1.1\r\nHost: x\r\nCookie: qv5_session=%s\r\n\r\n"
                   % cookie).encode())
        asks.append(s)
    statuses = sorted(int(s.recv(12).split()[1]) for s in asks)
    for s in asks:
        s.close()
    if statuses != [200, 200, 429]:
        q.fail("three unread asks for a big picture were answered %r" % statuses)
    end = time.time() + q.patience(10)
    while raw_get(lab, "/pictures/qv5-9997.png", cookie)[0] != 200:
        if time.time() > end:
            q.fail("anna's big picture was refused after she let the other asks go")
        time.sleep(0.2)
    os.unlink(big)


def logout_and_expiry(lab, anna, boris):
    # A fresh login (to the running workbench), then its logout: it ends the workbench.
    status, cookie, text = lab.login("anna", PASSWORDS["anna"])
    if status != 200:
        q.fail("anna could not log in again: %d %s" % (status, text))
    status, _, _ = lab.request("POST", "/logout", headers={"Cookie": "qv5_session=" + cookie,
                                                           "Origin": "http://evil.example"})
    if status != 403:
        q.fail("a logout from another page's origin answered %d" % status)
    status, _, _ = lab.request("POST", "/logout", headers={"Cookie": "qv5_session=" + cookie})
    if status != 200:
        q.fail("anna's logout answered %d" % status)
    lab.wait_logged("session end: anna")
    c = t.Client(lab.port, cookie, lab.origin)
    if c.status != 403:
        q.fail("anna's cookie opened a WebSocket after her logout: %d" % c.status)
    # Boris's login, older than its lifetime by now or soon, opens nothing new.
    time.sleep(max(0, LIFETIME + 1 - (time.time() - boris.logged_in)))
    c = t.Client(lab.port, boris.cookie, lab.origin)
    if c.status != 403:
        q.fail("boris's login past its lifetime opened a WebSocket: %d" % c.status)


class HalfRequests(threading.Thread):
    """Keeps more connections than the server has places, each with half a
    request, opening a new one whenever the server closes one."""

    def __init__(self, port, count=70):
        super().__init__(daemon=True)
        self.port, self.count, self.stopping = port, count, False
        self.held = []

    def open_one(self):
        s = socket.create_connection(("127.0.0.1", self.port))
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        s.setblocking(False)
        return s

    def run(self):
        while not self.stopping:
            while len(self.held) < self.count:
                try:
                    self.held.append(self.open_one())
                except OSError:
                    break
            for s in list(self.held):
                try:
                    closed = s.recv(1) == b""
                except BlockingIOError:
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    s.close()
                    self.held.remove(s)
            time.sleep(0.05)

    def stop(self):
        self.stopping = True
        self.join()
        for s in self.held:
            s.close()


def one_client_keeps_no_one_out(lab):
    """Half requests fill every place of the server, and boris opens more
    WebSockets than one login may hold and reads none of them; anna still
    logs in and gets her workbench, and boris's oldest WebSocket went."""
    _, cookie, _ = lab.login("boris", PASSWORDS["boris"])
    flood = HalfRequests(lab.port)
    flood.start()
    tabs = []
    try:
        time.sleep(1)
        tabs += [t.Client(lab.port, cookie, lab.origin) for _ in range(8)]
        if any(c.status != 101 for c in tabs):
            q.fail("boris's own WebSockets were refused: %r" % [c.status for c in tabs])
        anna = lab.student("anna", PASSWORDS["anna"])
        anna.close()
        tabs[0].s.settimeout(q.patience(5))
        try:
            while tabs[0].s.recv(65536):
                pass
        except socket.timeout:
            q.fail("boris's oldest of 8 WebSockets is still open")
        except OSError:
            pass
    finally:
        flood.stop()
        for c in tabs:
            c.close()


def new_passwords_end_the_old_logins(lab):
    """The teacher resets anna's password (a classmate knew it, say) and
    removes boris's: their workbenches are hung up and the cookies of the old
    passwords open nothing; anna's new password logs her in."""
    passwd = os.path.join(lab.home, "prog", "qv5-lab-passwd")
    for name, command in (("anna", ["reset", "anna", "--stdin"]), ("boris", ["remove", "boris"])):
        status, cookie, text = lab.login(name, PASSWORDS[name])
        if status != 200:
            q.fail("%s could not log in: %d %s" % (name, status, text))
        ends = lab.logs().count("session end: " + name)
        lab.run([passwd, "--config", lab.config] + command, input="new pw of " + name + "\n")
        # Well within the login's lifetime, which would end it anyway.
        end = time.time() + LIFETIME - 4
        while lab.logs().count("session end: " + name) == ends and time.time() < end:
            time.sleep(0.1)
        if lab.logs().count("session end: " + name) == ends:
            q.fail("after %s %s, the workbench of the old login went on" % (command[0], name))
        c = t.Client(lab.port, cookie, lab.origin)
        c.close()
        if c.status != 403:
            q.fail("after %s %s, the old login's cookie opened a WebSocket: %d" % (command[0], name, c.status))
    lab.wait_logged("anna's password was reset or removed")
    status, cookie, text = lab.login("anna", "new pw of anna")
    if status != 200 or not cookie:
        q.fail("anna's new password did not log her in: %d %s" % (status, text))


def secrets_stay_out_of_the_logs(lab):
    logs = lab.logs()
    for pw in list(PASSWORDS.values()) + ["not anna's password", "wrong 2"]:
        if pw in logs:
            q.fail("a password stands in the log: %r" % pw)
    for line in ("login: anna from 127.0.0.1", "refused anna: wrong password"):
        if line not in logs:
            q.fail("the log does not say %r:\n%s" % (line, logs))


def pam_logins(home, out):
    """The machine's own accounts through PAM: the lab's group only."""
    lab = t.Lab(home, out, "pam")
    try:
        member, outsider = "q5%spa" % lab.tag, "q5%spb" % lab.tag
        lab.add_pam_student(member, "member pw 1")
        lab.add_pam_student(outsider, "outsider pw 1", in_group=False)
        lab.start()
        status, cookie, text = lab.login(member, "member pw 1")
        if status != 200 or not cookie:
            q.fail("a member of the lab's group could not log in through PAM: %d %s\n%s" % (status, text, lab.logs()))
        slow_refusal(lab, member, "member pw 2", "a wrong PAM password")
        slow_refusal(lab, outsider, "outsider pw 1", "an account outside the lab's group")
        slow_refusal(lab, "root", "whatever", "root")
        lab.wait_logged("refused %s: not in the lab's group" % outsider)
        lab.wait_logged("refused root: root never logs in")
    except SystemExit:
        print(lab.logs())
        raise
    finally:
        lab.cleanup()


if __name__ == "__main__":
    main()
