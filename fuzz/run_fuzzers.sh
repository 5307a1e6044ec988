#!/bin/sh
# Runs every fuzz target built in BUILD_DIR for SECONDS each, all at the
# same time, each from a scratch copy of its seed corpus under
# fuzz/corpus-run/<target>/corpus (kept between runs, git-ignored, so a
# longer campaign goes on from what the last one found). Prints one line per
# target with its executions and time, and fails when any target found a
# crash, a hang (an input that takes more than 10 s) or a wrong result; the
# input that did it is kept under fuzz/corpus-run/<target>/artifacts/.
#
#   fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]      (default 60)
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
run="$here/corpus-run"

targets=""
for bin in "$build"/*_fuzzer; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  targets="$targets $name"
  mkdir -p "$run/$name/corpus" "$run/$name/artifacts"
  if [ -d "$here/corpus/$name" ]; then
    cp -n "$here/corpus/$name"/* "$run/$name/corpus/" 2>/dev/null
  fi
  "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$run/$name/artifacts/" \
    "$run/$name/corpus" > "$run/$name/log" 2>&1 &
  echo $! > "$run/$name/pid"
done

if [ -z "$targets" ]; then
  echo "no fuzz targets in $build (configure it with -DPASSON_FUZZ=ON and CXX=clang++)" >&2
  exit 2
fi

failed=0
for name in $targets; do
  wait "$(cat "$run/$name/pid")"
  status=$?
  rm -f "$run/$name/pid"
  log="$run/$name/log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  corpus=$(ls "$run/$name/corpus" | wc -l)
  if [ "$status" -eq 0 ]; then
    verdict="no finding"
  else
    verdict="FINDING (exit $status), see $log"
    failed=1
  fi
  printf '%-22s %10s executions in %4s s, corpus %5s inputs: %s\n' \
    "$name" "${execs:-?}" "${took:-?}" "$corpus" "$verdict"
done
exit $failed
