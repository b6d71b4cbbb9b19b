#!/usr/bin/env bash
# expect_finding.sh FUZZER WORK: runs FUZZER from a corpus whose one input sets off its planted
# fault, and passes when the run fails with the sanitizer's report and keeps that input.
set -u
fuzzer=$1
work=$2
rm -rf "$work"
mkdir -p "$work/corpus"
printf 'UB\001' >"$work/corpus/seed"
"$fuzzer" -seed=1 -runs=100 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1
status=$?
fail() {
  echo "$1" >&2
  cat "$work/log" >&2
  exit 1
}
[ "$status" -ne 0 ] || fail "the run passed over the planted fault (exit 0)"
grep -q 'runtime error: signed integer overflow' "$work/log" || fail "no report of the fault"
kept=$(find "$work" -maxdepth 1 -name 'crash-*' | head -1)
[ -n "$kept" ] || fail "the input was not kept"
cmp -s "$kept" "$work/corpus/seed" || fail "the kept input is not the one that set the fault off"
echo "the run stopped at the planted fault and kept its input ($kept)"
