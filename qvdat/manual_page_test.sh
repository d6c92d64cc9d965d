#!/bin/sh
# The manual page qvdat(1) renders without a warning of man or groff (what
# lintian checks) and names every command and option that qvdat --help names;
# given an installation tree, "man qvdat" with its prog/ on PATH shows it.
# Usage: manual_page_test.sh PAGE QVDAT [INSTALLATION]
page=$1
qvdat=$2
home=$3
command -v man >/dev/null 2>&1 || { echo "man is not installed"; exit 77; }
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "$page: $warnings"
  exit 1
fi
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
status=0
for word in $("$qvdat" --help | grep -o -e '^  qvdat [a-z-]*' -e '--[a-z]*' | sed 's/^  qvdat //' | sort -u); do
  case "$text" in
    *"$word"*) ;;
    *) echo "$page does not name $word"; status=1 ;;
  esac
done
if [ -n "$home" ]; then
  found=$(cd / && env -u MANPATH PATH="$home/prog:$PATH" man -w qvdat 2>&1)
  if [ "$found" != "$home/man/man1/qvdat.1" ] || ! cmp -s "$found" "$page"; then
    echo "man qvdat with $home/prog on PATH finds: $found"
    status=1
  fi
fi
exit $status
