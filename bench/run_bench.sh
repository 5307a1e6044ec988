#!/bin/sh
# Times passon against what this machine can do (make bench runs it after a
# release build):
#
#   bench/run_bench.sh [BUILD_DIR]
#
# Lays out the benchmark boards once in BUILD_DIR/bench-board (again only
# when their sizes change): 200 conferences with 10,000, 100,000 and
# 1,000,000 messages, and 32,760 conferences of which every 100th has a
# message file. Then, in one session, times passon (a run with nothing new
# and a forwarding run of the 1% new mail) and the two references (a walk of
# every header with one read each, a sequential read of every message file in
# 64 KiB blocks), alternating, five times each after a warm-up, prints the
# table and the targets, and runs the micro-benchmarks. A copy of /bin/true
# stands in for the board's UTIIMPRT, so nothing is ever imported.
#
# Sizes and counts can be changed from the environment:
#   BENCH_SIZES="10000 100000 1000000"  messages of the 200-conference boards
#   BENCH_CONFERENCES=200               conferences of those boards
#   BENCH_WIDE_CONFERENCES=32760        conferences of the wide board (0: none)
#   BENCH_ROUNDS=5                      timed runs of each kind
#   BENCH_MIN_TIME=0.2                  seconds per micro-benchmark

set -eu

build=$(cd "${1:-build-release}" && pwd)
sizes=${BENCH_SIZES:-"10000 100000 1000000"}
conferences=${BENCH_CONFERENCES:-200}
wide=${BENCH_WIDE_CONFERENCES:-32760}
rounds=${BENCH_ROUNDS:-5}
min_time=${BENCH_MIN_TIME:-0.2}
root=$build/bench-board

for program in passon bench/make_bench_board bench/bench_session \
               bench/header_walk_reference bench/sequential_read_reference \
               bench/passon_micro_benchmarks; do
  if [ ! -x "$build/$program" ]; then
    echo "run_bench.sh: $build/$program is missing (run make bench)" >&2
    exit 1
  fi
done

mkdir -p "$root/bin"
cp /bin/true "$root/bin/UTIIMPRT"

# board DIR ARGS...: lays out a board unless DIR holds one made with ARGS.
board() {
  dir=$1
  shift
  if [ -f "$dir/board.info" ] && [ "$(cat "$dir/made-with" 2>/dev/null)" = "$*" ]; then
    return
  fi
  rm -rf "$dir"
  echo "laying out $dir ($*)"
  "$build/bench/make_bench_board" "$dir" "$@"
  echo "$*" >"$dir/made-with"
}

boards=""
for messages in $sizes; do
  board "$root/m$messages" --conferences "$conferences" --messages "$messages"
  boards="$boards $root/m$messages"
done
if [ "$wide" -gt 0 ]; then
  # 100 messages in each of the conferences with a message file.
  board "$root/wide" --conferences "$wide" --files-every 100 \
    --messages $(( (wide + 99) / 100 * 100 ))
  boards="$boards $root/wide"
fi

echo "machine: $(nproc) cores, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1),"\
     "Linux $(uname -r), $(free -g | awk '/^Mem:/ {print $2}') GiB of memory"
# shellcheck disable=SC2086  # the board list is split on purpose
"$build/bench/bench_session" "$build" "$root/bin" "$rounds" $boards

echo
"$build/bench/passon_micro_benchmarks" --benchmark_min_time="$min_time"
