#!/bin/sh
# The fuzz script's seeds are the shipped files: the catalogue target's holds
# the whole shipped catalogue after its two leading bytes, the colour
# target's the shipped colours, byte for byte (a seed from a path that names
# no file holds the two leading bytes alone).
# Usage: seeds_test.sh SOURCE_DIR SCRATCH_DIR
source_dir=$1
out=$2
rm -rf "$out" && mkdir -p "$out" || exit 1
bash "$source_dir/tests/fuzz/run_fuzzers.sh" --seeds "$out" || { echo "the seeds were not written"; exit 1; }
status=0
if ! tail -c +3 "$out/catalogue/infor.mod" | cmp -s - "$source_dir/install/infor.mod"; then
  echo "the catalogue seed is not the shipped catalogue"
  status=1
fi
if ! cmp -s "$out/colors/color.qv" "$source_dir/install/color.qv"; then
  echo "the colour seed is not the shipped colours"
  status=1
fi
exit $status
