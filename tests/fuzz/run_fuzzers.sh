#!/usr/bin/env bash
# Runs every fuzz target for RUNS executions (default 10 million) under ASan and
# UBSan and prints one line per target: executions, seconds, result.
#   tests/fuzz/run_fuzzers.sh FUZZ_BUILD_DIR [RUNS] [JOBS]
# FUZZ_BUILD_DIR is a clang build with QV_FUZZ=ON (or BUILD/fuzz of a g++ build
# after `cmake --build BUILD --target qv_fuzzers`). The executions are split over
# JOBS parallel processes (default 1; the number forms are slow on huge
# exponents, whose exact decimal expansion has thousands of digits).
# QV_FUZZ_TARGETS="a b" runs only those. Crashing inputs are kept in
# FUZZ_BUILD_DIR/fuzz-runs/NAME/.
#   tests/fuzz/run_fuzzers.sh --seeds DIR
# only writes each target's seeds into DIR/NAME/ (its test checks them).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
all_targets="config colors sample_file catalogue lines um parse_line number_text"

seed() {  # the shipped files a target starts from; a missing one ends the run
  shipped() {
    [ -f "$source_dir/$1" ] || { echo "run_fuzzers.sh: no seed file $source_dir/$1" >&2; exit 2; }
    echo "$source_dir/$1"
  }
  case $1 in
    colors) cp "$(shipped install/color.qv)" "$2/" || exit 2 ;;
    catalogue) { printf '\0\3'; cat "$(shipped install/infor.mod)"; } >"$2/infor.mod" || exit 2 ;;
    lines) printf '\3home/s/my lab/qv5' >"$2/blank"; printf '\6home/u/qv5' >"$2/deep" ;;
    config) printf 'QV-5\r\n/a/prog\r\n/a/models\r\n/a/tp\r\n/a/bgi\r\n/a/work\r\n20 998\r\n998\r\n' >"$2/config.tps" ;;
    *) ;;
  esac
}

if [ "${1:-}" = --seeds ]; then
  for name in $all_targets; do
    mkdir -p "${2:?usage: run_fuzzers.sh --seeds DIR}/$name" && seed "$name" "$2/$name"
  done
  exit 0
fi

build=$(cd "${1:?usage: run_fuzzers.sh FUZZ_BUILD_DIR [RUNS] [JOBS]}" && pwd)
runs=${2:-10000000}
jobs=${3:-1}
out=$build/fuzz-runs
mkdir -p "$out"
# The file readers write each input to a file: a memory file system keeps that cheap.
scratch=$(mktemp -d /dev/shm/qv_fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf '%-12s %12s %9s  %s\n' target executions seconds result
status=0
for name in ${QV_FUZZ_TARGETS:-$all_targets}; do
  fuzzer=$build/tests/fuzz/fuzz_$name
  [ -x "$fuzzer" ] || { echo "no $fuzzer: build the qv_fuzzers target" >&2; exit 2; }
  dir=$out/$name
  rm -rf "$dir" && mkdir -p "$dir/corpus"
  (seed "$name" "$dir/corpus") || exit 2
  start=$(date +%s)
  if [ "$jobs" -gt 1 ]; then
    (cd "$dir" && TMPDIR=$scratch "$fuzzer" -runs=$((runs / jobs)) -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$dir/" -print_final_stats=1 corpus >/dev/null 2>&1)
    rc=$?
    execs=$(cat "$dir"/fuzz-*.log | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
    grep -q "ERROR: \|runtime error\|property broken" "$dir"/fuzz-*.log && rc=1
  else
    TMPDIR=$scratch "$fuzzer" -runs="$runs" -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus" \
      >"$dir/log" 2>&1
    rc=$?
    execs=$(awk '/stat::number_of_executed_units/ {print $2}' "$dir/log")
  fi
  seconds=$(($(date +%s) - start))
  result=clean
  [ "$rc" -eq 0 ] || { result="FAILED (see $dir)"; status=1; }
  printf '%-12s %12s %9s  %s\n' "$name" "${execs:-?}" "$seconds" "$result"
done
exit $status
