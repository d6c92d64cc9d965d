#!/usr/bin/env python3
"""The lab's systemd units as systemd reads them: systemd-analyze verify on
each (with its ExecStart pointing at the installation tree under test, as
the package points it at /usr/lib/qv5), which must say nothing at all: an
unknown key, a bad value or a missing program is a failure. The units start
the programs of this installation, the network side as its own user.

Usage: units_test.py INSTALLATION_DIR OUT_DIR. Exits 77 (skipped) without
systemd-analyze."""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UNITS = ("qv5-lab-helper.service", "qv5-lab.service")


def unit_word(path):
    """The path as one word of a unit's command line (the tree may lie under a
    directory with a blank): in double quotes, its backslashes, quotes and
    percent signs escaped as systemd reads them."""
    return '"' + path.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%") + '"'


def main():
    if shutil.which("systemd-analyze") is None:
        print("SKIP: systemd-analyze is not installed (apt-get install systemd)")
        return 77
    home, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    paths = []
    for name in UNITS:
        with open(os.path.join(HERE, name)) as f:
            text = f.read()
        if "ExecStart=/usr/lib/qv5/prog/" not in text:
            print("FAIL: %s does not start a program of the package's tree" % name)
            return 1
        path = os.path.join(out, name)
        with open(path, "w") as f:
            f.write(re.sub(r"ExecStart=/usr/lib/qv5/prog/(\S+)",
                           lambda m: "ExecStart=" + unit_word(home + "/prog/" + m.group(1)), text))
        paths.append(path)
    # The manual page they name is installed with the package, not here.
    said = subprocess.run(["systemd-analyze", "verify", "--man=no", *paths], capture_output=True, text=True)
    # A machine without systemd running has no manager to ask about
    # dependencies of the system's own; those lines are not the units'.
    lines = [l for l in (said.stdout + said.stderr).splitlines()
             if l.strip() and not l.startswith(("Failed to connect", "System has not been booted"))]
    if said.returncode != 0 or lines:
        print("FAIL: systemd-analyze verify:\n" + "\n".join(lines))
        return 1
    with open(os.path.join(HERE, "qv5-lab.service")) as f:
        network = f.read()
    for want in ("User=qv5-web", "NoNewPrivileges=yes", "CapabilityBoundingSet=\n", "ExecStart=/usr/lib/qv5/prog/qv5-web --lab"):
        if want not in network:
            print("FAIL: qv5-lab.service lacks %r" % want.strip())
            return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
