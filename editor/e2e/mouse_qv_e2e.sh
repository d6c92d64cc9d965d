#!/usr/bin/env bash
# Mouse_qv from an installation tree of its own, in a real terminal (tmux) with its window on
# a virtual display (Xvfb): the set-up menu driven in the terminal, a drawing
# made with keys typed into the window, then the sample file and the copies
# checked. Screenshots of each stage are left in the shots directory.
#   mouse_qv_e2e.sh BUILD_DIR OUT_DIR
# The tree is installed from BUILD_DIR into OUT_DIR/home (so that no other test
# shares its work directory); the screenshots go to OUT_DIR/shots.
# Exit 77 (skipped) when Xvfb, tmux or xdotool is missing.
set -euo pipefail

build=$1
home=$2/home
shots=$2/shots
for tool in Xvfb tmux xdotool import python3 cmake; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
rm -rf "$home" "$shots"
mkdir -p "$shots"
cmake --install "$build" --prefix "$home" >/dev/null
[ -x "$home/prog/Mouse_qv" ] || { echo "no Mouse_qv in $home/prog"; exit 1; }

# How many times slower than a plain build the program runs (a sanitizer
# build says so): the waits below were measured on a plain build.
slow=${QV_TEST_SLOWDOWN:-1}
slow=${slow%.*}
[ "$slow" -ge 1 ] 2>/dev/null || slow=1

# A display of our own.
display=""
for n in $(seq 91 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display"; exit 1; }
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
session="qv_mouse_qv_e2e_$$"
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display

# The screen of the terminal, as UTF-8 text.
screen() { tmux capture-pane -p -t "$session"; }
# Waits until the terminal shows the text, or fails after about 10 s.
wait_for_text() {
  for _ in $(seq $((100 * slow))); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
  echo "the terminal never showed: $1"; screen; exit 1
}
keys() { tmux send-keys -t "$session" "$@"; }
shot() { import -window root "$shots/$1.png"; }

tmux new-session -d -s "$session" -x 100 -y 30 \
  "cd '$home' && DISPLAY=$display prog/Mouse_qv; echo \"exit code \$?\"; sleep 30"
wait_for_text "Начало работы"

# Keyboard (cursor box, first item), automatic time (time box, first item), 1 ms.
keys Enter; wait_for_text "Мышь"; keys Enter
keys Escape Down Enter; wait_for_text "Изменение времени пользователем"; keys Enter
keys Escape
keys "Н"
wait_for_text "Введите Um"
keys "3.5 " Enter          # refused: a trailing blank
keys " 175" Enter
wait_for_text "1.75000000000000E+0002"
wait_for_text "Для продолжения нажмите пробел"
keys x Space

# The canvas opens in a window of its own.
win=""
for _ in $(seq $((100 * slow))); do
  win=$(xdotool search --name '^QV-5$' 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the graphics window never opened"; screen; exit 1; }
sleep 0.5
shot 1-canvas

# Automatic time: every key is one column and a step takes 20 ms, so the keys
# queue up and the pen follows; Up twenty times (typed into the window, the
# terminal's keys count as well), then straight on to the right end.
for _ in $(seq 20); do xdotool key --window "$win" Up; done
sleep "$slow"
shot 2-rising
right() {
  local args=()
  for _ in $(seq "$1"); do args+=(Right); done
  keys "${args[@]}"
  sleep "$(( ($1 / 40 + 2) * slow ))"  # 20 ms a step, and a margin
}
right 491
shot 3-end-of-line
keys Escape
sleep 0.5
shot 4-undo-marker
keys Space
sleep 0.5
shot 5-redrawn
right 64  # from column 505 to the end again
shot 6-end-again
keys Space
sleep 1
shot 7-closing
keys Space
wait_for_text "exit code 0"

python3 - "$home/work/signal.dat" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert len(data) == 5160, f"signal.dat holds {len(data)} bytes"
def ext(i):
    lo, se = struct.unpack_from("<QH", data, 10 * i)
    if lo == 0 and se & 0x7FFF == 0:
        return 0.0
    sign = -1.0 if se & 0x8000 else 1.0
    return sign * lo * 2.0 ** ((se & 0x7FFF) - 16383 - 63)
ta, samples, mx, mn, mn2 = ext(0), [ext(i) for i in range(1, 513)], ext(513), ext(514), ext(515)
assert ta == 1.0, ta
assert (mx, mn, mn2) == (175.0, -175.0, -175.0), (mx, mn, mn2)
# With Um = 175 a sample is the number of rows above the zero line.
want = [0.0] + [float(min(k, 20)) for k in range(1, 512)]
bad = [(n + 1, s, w) for n, (s, w) in enumerate(zip(samples, want)) if s != w]
assert not bad, f"samples differ (number, got, want): {bad[:5]}"
print("signal.dat: Ta 1, samples as drawn, bounds +-175")
PY

if [ -e "$home/prog/vorn" ]; then
  cmp "$home/prog/vorn" "$home/work/signal.exe"
  cmp "$home/prog/vorn.pas" "$home/work/signal.inc"
  cmp "$home/prog/vorn.pas" "$home/work/signal.pas"
  echo "vorn installed as signal.exe, vorn.pas as signal.inc and signal.pas"
else
  echo "note: no vorn in the installation yet; the copies were not checked"
fi
echo "screenshots in $shots"
