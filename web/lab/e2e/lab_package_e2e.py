#!/usr/bin/env python3
"""The README's lab steps from the Debian package on this machine: the
package installed (its postinst makes qv5-web and qv5-students), its units
as systemd-analyze verify reads them where it put them, a lab of the
teacher's password file (qv5-lab-passwd add), the helper and the network
side started as the installed units start them, and two students logged in
at once in two headless Chromium pages, each building a model of their own
and seeing only their own work; then the package purged and everything the
test made taken away.

Only as root and only when asked (QV_PACKAGE_TEST=1 or CI), since it
installs into the system; run it alone (hold the machine's package lock).
Usage: lab_package_e2e.py BUILD_DIR OUT_DIR. Exits 77 (skipped) otherwise, or
when qv5 is installed already, or Chromium is missing."""

import grp
import os
import pwd
import re
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import labtest as t  # noqa: E402
from labtest import q  # noqa: E402
import lab_load_e2e as load  # noqa: E402

PROG = "/usr/lib/qv5/prog"
UNITS = "/lib/systemd/system"
CONFIG = "/etc/qv5/lab.conf"


class PackagedLab:
    """The installed lab as the README sets it up, seen as the tests' Lab is."""

    def __init__(self, out):
        self.out = out
        self.root = "/var/lib/qv5"
        self.helper_log, self.web_log = os.path.join(out, "helper.log"), os.path.join(out, "web.log")
        self.procs = []

    def work_dir(self, name):
        return os.path.join(self.root, "students", name, "qv5", "work")

    def start(self):
        self.helper = subprocess.Popen(t.as_unit_would("qv5-lab-helper.service", PROG + "/qv5-lab-helper", CONFIG,
                                                       units=UNITS),
                                       stdout=subprocess.DEVNULL, stderr=t.private_log(self.helper_log))
        end = t.time.time() + q.patience(10)
        while not os.path.exists("/run/qv5-lab/helper.sock") and t.time.time() < end:
            t.time.sleep(0.05)
        self.web = subprocess.Popen(t.as_unit_would("qv5-lab.service", PROG + "/qv5-web", CONFIG,
                                                    pwd.getpwnam("qv5-web"), units=UNITS),
                                    stdout=subprocess.PIPE, stderr=t.private_log(self.web_log), text=True,
                                    env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})
        m = re.search(r"listens on 127\.0\.0\.1:(\d+)", self.web.stdout.readline())
        if not m:
            q.fail("the packaged lab did not start:\n" + self.logs())
        self.port = int(m.group(1))
        self.origin = "http://127.0.0.1:%d" % self.port

    def stop(self):
        t.Lab.stop(self)

    def logs(self):
        return t.Lab.logs(self)


def run(*cmd, **kw):
    r = subprocess.run(list(cmd), capture_output=True, text=True, **kw)
    if r.returncode != 0:
        q.fail("%s failed: %s%s" % (" ".join(cmd), r.stdout, r.stderr))
    return r.stdout


def main():
    if os.environ.get("QV_PACKAGE_TEST") != "1" and not os.environ.get("CI"):
        q.skip("set QV_PACKAGE_TEST=1 to install the package on this machine")
    t.need_root_and_tools()
    load.page_tools.need_browser()
    for tool in ("dpkg", "cpack", "systemd-analyze"):
        if shutil.which(tool) is None:
            q.skip(tool + " is not available")
    if subprocess.run(["dpkg-query", "-W", "-f=${Status}", "qv5"], capture_output=True, text=True).stdout.startswith(
            "install ok"):
        q.skip("qv5 is installed on this machine already; the test leaves it alone")
    build, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    had = {"user": user_exists("qv5-web"), "group": group_exists("qv5-students"),
           "state": os.path.exists("/var/lib/qv5"), "etc": os.path.exists("/etc/qv5")}
    lab = PackagedLab(out)
    names = ["ann%d" % os.getpid(), "bob%d" % os.getpid()]
    try:
        made = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")],
                              capture_output=True, text=True)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        if made.returncode != 0 or len(debs) != 1:
            q.fail("cpack made no package:\n" + made.stdout + made.stderr)
        run("dpkg", "-i", os.path.join(out, debs[0]))
        if not user_exists("qv5-web") or not group_exists("qv5-students"):
            q.fail("the package's postinst made no qv5-web user or qv5-students group")
        said = subprocess.run(["systemd-analyze", "verify", UNITS + "/qv5-lab-helper.service",
                               UNITS + "/qv5-lab.service"], capture_output=True, text=True)
        if said.returncode != 0 or (said.stdout + said.stderr).strip():
            q.fail("systemd-analyze verify on the installed units:\n" + said.stdout + said.stderr)
        # The README's step 2 with the teacher's file, on a free port.
        with open(CONFIG, "a") as f:
            f.write("\nlogin = file\nlisten = 127.0.0.1:0\n")
        for n in names:
            run("/usr/sbin/qv5-lab-passwd", "add", n, "--stdin", input="pw of " + n + "\n")
        lab.start()
        results = {n: {} for n in names}
        failures = []

        def road(n):
            try:
                load.browser_student(lab, n, results[n])
            except SystemExit:
                failures.append(n)
            except Exception as e:
                failures.append("%s: %r" % (n, e))
        threads = [threading.Thread(target=road, args=(n,)) for n in names]
        for th in threads:
            th.start()
        for th in threads:
            th.join(q.patience(600))
        for r in results.values():
            if "driver" in r:
                r["driver"].quit()
        if failures:
            q.fail("the packaged lab failed for %r:\n%s" % (failures, lab.logs()))
        for n in names:
            other = [o for o in names if o != n][0]
            if load.title(other) in results[n]["screen"]:
                q.fail("%s's page shows %s's model" % (n, other))
            with open(os.path.join(lab.work_dir(n), "signal.inc"), errors="replace") as f:
                if load.title(n) not in f.read():
                    q.fail("%s's workspace does not hold their model" % n)
        print("PASS")
    finally:
        lab.stop()
        for m in sorted((l.split()[4] for l in open("/proc/self/mountinfo") if "/var/lib/qv5/" in l), reverse=True):
            subprocess.run(["umount", "-l", m], capture_output=True)
        subprocess.run(["dpkg", "--purge", "qv5"], capture_output=True)
        for n in names:
            subprocess.run(["userdel", "qv5-" + n], capture_output=True)
            subprocess.run(["groupdel", "qv5-" + n], capture_output=True)
            shutil.rmtree(os.path.join("/var/lib/qv5/students", n), ignore_errors=True)
            for f in ("/var/lib/qv5/images/%s.ext4" % n,):
                if os.path.exists(f):
                    os.unlink(f)
        if not had["state"]:
            shutil.rmtree("/var/lib/qv5", ignore_errors=True)
        if not had["etc"]:
            shutil.rmtree("/etc/qv5", ignore_errors=True)
        if not had["user"]:
            subprocess.run(["userdel", "qv5-web"], capture_output=True)
        if not had["group"]:
            subprocess.run(["groupdel", "qv5-students"], capture_output=True)
        shutil.rmtree("/run/qv5-lab", ignore_errors=True)


def user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


def group_exists(name):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


if __name__ == "__main__":
    main()
