#!/usr/bin/env python3
"""A class of 30 on one lab server at once: 28 clients of the test's own
(speaking the page's protocol and answering the terminal's questions as
xterm.js does) and two headless Chromium pages, each logging in with its own
password, editing and building a model of its own, opening Graph and its
spectrum and stepping the cursor, all at the same time. Each ends with its
own model in its own workspace and sees no one else's; then the server is
restarted (as systemctl restart would) and every workspace, with the model
written just before, is there again for the next login; a second helper
started by hand meanwhile leaves the lab's alone.

Usage: lab_load_e2e.py INSTALLATION_DIR OUT_DIR [STUDENTS]. Exits 77
(skipped) when not run as root, or bubblewrap, ne or Chromium is missing."""

import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import labtest as t  # noqa: E402
from labtest import q  # noqa: E402

page_tools = t.page_tools

STEPS = 20      # cursor steps each
BROWSERS = 2    # of the class, in Chromium


def main():
    if len(sys.argv) not in (3, 4):
        q.fail("usage: lab_load_e2e.py INSTALLATION_DIR OUT_DIR [STUDENTS]")
    t.need_root_and_tools()
    page_tools.need_browser()
    q.need_files(sys.argv[1], ["prog/qv5-lab-helper", "web/login.html", "tp/tpc"])
    students = int(sys.argv[3]) if len(sys.argv) == 4 else 30
    lab = t.Lab(sys.argv[1], os.path.abspath(sys.argv[2]), "file",
                "memory = 256M\nprocesses = 64\nlinger = 2m\n")
    names = ["s%02d" % i for i in range(students)]
    try:
        for n in names:
            lab.add_file_student(n, "pw of " + n)
        lab.start()
        failures = class_at_once(lab, names)
        if failures:
            q.fail("%d of %d students did not get through:\n%s" % (len(failures), len(names), "\n".join(failures)))
        each_sees_their_own(lab, names)
        restart_keeps_workspaces(lab, names)
    except SystemExit:
        print(lab.logs()[-6000:])
        raise
    finally:
        lab.cleanup()
    print("PASS")


def title(name):
    return "%s's own model" % name


def plain_student(lab, name, out):
    c = lab.student(name, "pw of " + name)
    t.edit_model(c, lab.work_dir(name), title(name), seconds=240)
    t.open_spectrum(c)
    out["steps"] = [t.cursor_step(c) for _ in range(STEPS)]
    out["client"] = c


def browser_student(lab, name, out):
    from selenium.webdriver.common.keys import Keys
    driver = page_tools.browser()
    out["driver"] = driver
    driver.get(lab.origin + "/")
    driver.find_element("name", "name").send_keys(name)
    driver.find_element("name", "password").send_keys("pw of " + name, Keys.ENTER)
    page = page_tools.Page.attached(driver)
    page.wait_until(lambda: driver.execute_script("return !!(window.qv5 && qv5.term)"), "the workbench's page", 60)
    page.wait_for("Пробел", seconds=60)
    page.keys(" ")
    page.wait_for("Fc = ", seconds=60)
    dat = os.path.join(lab.work_dir(name), "signal.dat")
    before = os.stat(dat).st_mtime_ns
    page.keys("E")
    page.wait_until(lambda: "signal.inc" in page.text().strip().split("\n")[-1], "ne with signal.inc", 60)
    page.keys(*([Keys.CONTROL + "y"] * 30), pause=0.02)
    page.wait_until(lambda: "SIGNALF" not in page.text(), "an empty document in ne")
    for line in [t.MODEL[0] % title(name)] + t.MODEL[1:]:
        page.keys(line, Keys.ENTER, pause=0.01)
    page.keys(Keys.CONTROL + "s")
    time.sleep(0.3)
    page.keys(Keys.CONTROL + "q")
    page.wait_until(lambda: os.stat(dat).st_mtime_ns != before, "the model built and run", 240)
    page.wait_for("Fc = ", title(name), seconds=60)
    out["screen"] = page.text()
    page.keys("g")
    time.sleep(1.5)
    page.keys("y")
    time.sleep(0.5)
    page.keys(Keys.ENTER)
    time.sleep(1)
    page.keys(*([Keys.ARROW_RIGHT] * STEPS), pause=0.05)
    time.sleep(1)
    if "Log out " + name not in driver.find_element("id", "logout").text:
        q.fail("the page does not offer %s a way out" % name)


def class_at_once(lab, names):
    results = {n: {} for n in names}
    failures = []

    def road(name, i):
        try:
            if i < BROWSERS:
                browser_student(lab, name, results[name])
            else:
                plain_student(lab, name, results[name])
        except SystemExit:
            failures.append("%s: see above" % name)
        except Exception as e:  # a browser's own failure
            failures.append("%s: %r" % (name, e))

    threads = [threading.Thread(target=road, args=(n, i), daemon=True) for i, n in enumerate(names)]
    for th in threads:
        th.start()
    end = time.time() + q.patience(900)
    for th in threads:
        th.join(max(1, end - time.time()))
    failures += ["%s: still going after the test's time" % n for n, th in zip(names, threads) if th.is_alive()]
    for r in results.values():
        if "driver" in r:
            r["driver"].quit()
        if "client" in r:
            r["client"].close()
    steps = sorted(s for r in results.values() for s in r.get("steps", []))
    if steps:
        print("cursor steps of %d plain clients at once: median %.1f ms, 95th percentile %.1f ms"
              % (len(names) - BROWSERS, 1000 * steps[len(steps) // 2], 1000 * steps[int(len(steps) * 0.95)]))
    for n in names[:BROWSERS]:
        screen = results[n].get("screen", "")
        others = [o for o in names if o != n and title(o) in screen]
        if others:
            failures.append("%s's page shows the models of %r" % (n, others))
    return failures


def each_sees_their_own(lab, names):
    owners = set()
    for n in names:
        with open(os.path.join(lab.work_dir(n), "signal.inc"), errors="replace") as f:
            text = f.read()
        if title(n) not in text or any(title(o) in text for o in names if o != n):
            q.fail("%s's workspace does not hold their model alone:\n%s" % (n, text))
        owners.add(os.stat(lab.workspace(n)).st_uid)
    if len(owners) != len(names):
        q.fail("%d students share %d uids" % (len(names), len(owners)))


def restart_keeps_workspaces(lab, names):
    """Every workspace is there after a restart, and so is a model written
    just before one."""
    lab.stop()
    lab.start()
    each_sees_their_own(lab, names)
    first = names[-1]
    c = lab.student(first, "pw of " + first)
    t.edit_model(c, lab.work_dir(first), "written just before the restart")
    lab.stop()
    c.close()
    lab.start()
    # As at every start, the workbench keeps the student's model in their
    # history (Load brings it back) and starts with the demo.
    c = lab.student(first, "pw of " + first)
    c.must_see("Своя модель сохранена: Load", 5)
    kept = []
    for folder, _, files in os.walk(lab.work_dir(first)):
        for f in files:
            with open(os.path.join(folder, f), "rb") as fh:
                if b"written just before the restart" in fh.read():
                    kept.append(os.path.join(folder, f))
    if not any("/history/" in k for k in kept):
        q.fail("after the restart the model written just before it is not in the history: %r" % kept)
    c.close()
    second_helper_leaves_the_lab_alone(lab, first)


def second_helper_leaves_the_lab_alone(lab, name):
    """A second helper started by hand while the lab's runs gives up at
    once, and the lab's logins go on."""
    helper = os.path.join(lab.home, "prog", "qv5-lab-helper")
    second = subprocess.Popen(t.as_unit_would("qv5-lab-helper.service", helper, lab.config),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        _, said = second.communicate(timeout=q.patience(10))
    except subprocess.TimeoutExpired:
        second.terminate()
        _, said = second.communicate()
        said = "still running: " + said
    # The lab's lock refuses it, naming the lab's helper, before its socket
    # is looked at.
    if second.returncode == 0 or "another qv5-lab-helper (process %d)" % lab.helper.pid not in said:
        q.fail("a second helper did not give up: %r" % said)
    lab.student_again(name, "pw of " + name).close()


if __name__ == "__main__":
    main()
