#!/usr/bin/env bash
# Tries the README's set-up on a Debian 12 that has nothing on it yet: a
# minimal bookworm made by debootstrap in DIR, with this checkout's HEAD cloned
# into it. Run by hand, as root, on a Debian machine with debootstrap and tmux:
#   tests/fresh_machine.sh DIR        (DIR absent or empty; a few GB; logs in DIR.logs)
# As the user "student" (sudo, no password), in a clone whose path has a
# blank: ./setup run shows the title screen and the main screen in an 80 x 25
# tmux, and so does a second clone while the first one's QV_5 still runs; then
# ./setup test there. As root with no locale set (as CI runs): ./setup test in
# a third clone, then the package tests (the workbench's and the lab's, which
# install into the tree and make users and control groups there). Stops at
# the first failure. DIR stays for a look; remove it with:
#   tests/fresh_machine.sh --remove DIR
set -euo pipefail

unmount_all() {
  local d
  for d in dev sys proc ""; do
    mountpoint -q "$1/$d" && umount -R "$1/$d"
  done
  return 0
}

if [ "${1:-}" = --remove ]; then
  root=$(realpath "$2")
  unmount_all "$root"
  # Only a tree this script made, and nothing still mounted in it; the logs stay.
  [ -f "$root/etc/qv5-fresh" ] && ! grep -q " $root[/ ]" /proc/mounts && rm -rf --one-file-system "$root"
  exit
fi
[ $# -eq 1 ] || { echo "usage: $0 DIR | --remove DIR" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: run it as root (debootstrap, mount, chroot)" >&2; exit 2; }
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
mkdir -p "$1"
root=$(realpath "$1")
logs=$root.logs
mkdir -p "$logs"
tmux=(tmux -L "qv5-fresh-$$")
trap '"${tmux[@]}" kill-server 2>/dev/null; unmount_all "$root"' EXIT

say() { printf '\n== %s\n' "$*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
inside() { chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

say "debootstrap bookworm into $root"
if [ ! -f "$root/etc/qv5-fresh" ]; then
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$logs/debootstrap" 2>&1 ||
    fail "debootstrap, see $logs/debootstrap"
  # The sources of an installed Debian 12: its updates and its security fixes.
  cat >"$root/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod +x "$root/usr/sbin/policy-rc.d"
  touch "$root/etc/qv5-fresh"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Where this network opens TLS with a certificate authority of its own, the
# fresh machine trusts it too (npm needs it, nothing else changes).
# ca-certificates, when ./setup brings it, takes them into its bundle.
mkdir -p "$root/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
# The tree a mount point of its own, as a machine's root is, for bwrap's
# pivot_root in the lab's boxes; the machine's control groups, devices and
# pseudo-terminals inside, their unmounting kept from the machine's own.
if ! mountpoint -q "$root"; then
  mount --bind "$root" "$root" && mount --make-private "$root"
fi
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
for d in sys dev; do
  mountpoint -q "$root/$d" || { mount --rbind "/$d" "$root/$d" && mount --make-rslave "$root/$d"; }
done

say "a user with sudo, and the clones"
inside apt-get update -qq && inside apt-get install -y -qq sudo >"$logs/sudo" 2>&1 || fail "sudo, see $logs/sudo"
id_student=$(inside id -u student 2>/dev/null) || { inside useradd -m -s /bin/bash student && id_student=$(inside id -u student); }
echo 'student ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/student"
# The student's login as a terminal or ssh gives it (runuser -l and su -c would
# take the controlling terminal away), with a UTF-8 locale every glibc has.
student=(chroot --userspec="$id_student:$id_student" --groups="$id_student" "$root" /usr/bin/env -i HOME=/home/student
  USER=student LOGNAME=student SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
as_student() { "${student[@]}" TERM="${TERM:-xterm}" bash -lc "$1"; }
first="/home/student/qv 5"
second=/home/student/qv5-second
for clone in "$root$first" "$root$second" "$root/root/qv5"; do
  [ -d "$clone" ] || git clone -q "$repo" "$clone"
done
chown -R "$id_student:$id_student" "$root$first" "$root$second"

# Waits until the pane shows TEXT, up to SECONDS, or ./setup run failed in it;
# keeps what it showed.
wait_for() {
  local pane=$1 text=$2 seconds=$3 shot=$4
  for ((i = 0; i < seconds; i += 5)); do
    "${tmux[@]}" capture-pane -p -t "$pane" >"$shot" 2>/dev/null || true
    grep -qF -- "$text" "$shot" && return 0
    grep -q 'setup run ended: [1-9]' "$shot" && fail "./setup run failed in $pane, see $shot"
    sleep 5
  done
  fail "\"$text\" did not show in $pane within $seconds s, see $shot"
}
start_run() {
  local pane=$1 clone=$2
  "${tmux[@]}" new-window -d -n "$pane" \
    "exec $(printf '%q ' "${student[@]}" TERM=screen bash -lc \
      "cd $(printf %q "$clone") && ./setup run; echo \"setup run ended: \$?\"")"
}

say "student: ./setup run in '$first' (packages, build, title screen)"
"${tmux[@]}" new-session -d -s fresh -x 80 -y 25 -n idle
"${tmux[@]}" set-option -g remain-on-exit on
start_run first "$first"
wait_for fresh:first "Пробел" 1800 "$logs/first-title.txt"
"${tmux[@]}" send-keys -t fresh:first Space
wait_for fresh:first "Quit" 60 "$logs/first-main.txt"
[ -x "$root$first/qv5-home/prog/QV_5" ] || fail "no qv5-home/prog/QV_5 in $first"

say "student: ./setup run in a second clone while the first QV_5 runs"
start_run second "$second"
wait_for fresh:second "Пробел" 1200 "$logs/second-title.txt"
"${tmux[@]}" send-keys -t fresh:second Space
wait_for fresh:second "Quit" 60 "$logs/second-main.txt"
for pane in first second; do
  "${tmux[@]}" send-keys -t "fresh:$pane" q
  wait_for "fresh:$pane" "setup run ended: 0" 60 "$logs/$pane-quit.txt"
done

say "student: ./setup test in '$first'"
as_student "cd $(printf %q "$first") && ./setup test" >"$logs/student-test" 2>&1 </dev/null ||
  fail "./setup test as student, see $logs/student-test"
tail -n 3 "$logs/student-test"

say "root, no locale: ./setup test in /root/qv5, then the package tests"
inside HOME=/root bash -c 'cd /root/qv5 && ./setup test' >"$logs/root-test" 2>&1 </dev/null ||
  fail "./setup test as root, see $logs/root-test"
inside HOME=/root bash -c 'cd /root/qv5/build && QV_PACKAGE_TEST=1 ctest -R _package --output-on-failure' \
  >"$logs/root-package" 2>&1 </dev/null || fail "the package tests, see $logs/root-package"
grep -h 'tests passed' "$logs/root-test" "$logs/root-package"

say "all passed on $(cat "$root/etc/debian_version"); logs in $logs"
