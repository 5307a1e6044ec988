#!/bin/sh
# Times passon against what this machine can do (make bench runs it after a
# release build):
#
#   bench/run_bench.sh [BUILD_DIR]
#
# Lays out the benchmark boards once in BUILD_DIR/bench-board (again only
# when their sizes or the layout change): 200 conferences with 10,000,
# 100,000 and 1,000,000 messages, 32,760 conferences of which every
# 100th has a message file, and 32,760 conferences each with a message file
# of two messages.
#
# Each board then gets the two states its passon runs start from, made by
# passon itself (again whenever the passon binary changes): with the old
# messages only on the board (the files cut back to them, in place), passon
# runs from the marks that leave the 1% new mail new and has its
# PASSON.MPF and PASSON.POS saved in state-forward/; then the new mail is
# appended to the same files and passon runs once more from that state,
# forwarding it, and its state is saved in state-seen/. A run from
# state-forward/ is the forwarding run of the 1% new mail, one from
# state-seen/ the run with nothing new.
#
# Then, in one session, times passon (a run with nothing new, and a
# forwarding run whose export file sync and importer are timed apart) and
# the two references (a walk of every header with one read each, a
# sequential read of every message file in 64 KiB blocks; on the board with
# a message file in every conference also one status of every file),
# alternating,
# five times each after a warm-up; then, on the largest 200-conference
# board, a few rounds of a nothing-new run and the sequential read with the
# board dropped from the page cache; prints the tables and the targets, and
# runs the micro-benchmarks. A copy of /bin/true stands in for the board's
# UTIIMPRT, so nothing is ever imported.
#
# Sizes and counts can be changed from the environment:
#   BENCH_SIZES="10000 100000 1000000"  messages of the 200-conference boards
#   BENCH_CONFERENCES=200               conferences of those boards
#   BENCH_WIDE_CONFERENCES=32760        conferences of the wide boards (0: none)
#   BENCH_ROUNDS=5                      timed runs of each kind
#   BENCH_COLD_ROUNDS=3                 cold rounds (0: none)
#   BENCH_MIN_TIME=0.2                  seconds per micro-benchmark

set -eu

build=$(cd "${1:-build-release}" && pwd)
sizes=${BENCH_SIZES:-"10000 100000 1000000"}
conferences=${BENCH_CONFERENCES:-200}
wide=${BENCH_WIDE_CONFERENCES:-32760}
rounds=${BENCH_ROUNDS:-5}
cold_rounds=${BENCH_COLD_ROUNDS:-3}
min_time=${BENCH_MIN_TIME:-0.2}
root=$build/bench-board

for program in passon bench/passon_timed bench/make_bench_board bench/bench_session \
               bench/header_walk_reference bench/sequential_read_reference bench/status_reference \
               bench/passon_micro_benchmarks; do
  if [ ! -x "$build/$program" ]; then
    echo "run_bench.sh: $build/$program is missing (run make bench)" >&2
    exit 1
  fi
done

mkdir -p "$root/bin"
cp /bin/true "$root/bin/UTIIMPRT"

# What the boards are laid out with besides their sizes: a layout made by
# an older make_bench_board is laid out anew.
layout="layout 2"

# board DIR ARGS...: lays out a board unless DIR holds one made with ARGS:
# the old messages only, their files' sizes noted in old-sizes.txt; the new
# ones are appended when the states are made.
board() {
  dir=$1
  shift
  if [ "$(cat "$dir/made-with" 2>/dev/null)" = "$layout $*" ]; then
    return
  fi
  rm -rf "$dir"
  echo "laying out $dir ($*)"
  "$build/bench/make_bench_board" "$dir" "$@" --part old
  while read -r file; do
    stat -c %s "$file"
  done <"$dir/message-files.txt" >"$dir/old-sizes.txt"
  rm -f "$dir/states-made-with"
  echo "$layout $*" >"$dir/made-with"
}

# passon_run DIR COPIES: one batch run of passon on the board in DIR, from
# the state in its data path; it must forward COPIES copies.
passon_run() {
  if ! (cd "$1/work" && env -i PATH="$root/bin:/usr/bin:/bin" PASSON_DRIVE_C="$1/c" 'WCHOME=C:\WC' \
          "$build/passon" </dev/null >"$1/state-run.txt" 2>&1) ||
     ! grep -Eq "Total messages forwarded: $2( |$)" "$1/state-run.txt"; then
    echo "run_bench.sh: passon did not forward $2 copies on $1:" >&2
    cat "$1/state-run.txt" >&2
    exit 1
  fi
}

# save_state DIR NAME: the state passon left in DIR's data path, as DIR/NAME.
save_state() {
  rm -rf "${1:?}/$2"
  mkdir "$1/$2"
  for file in PASSON.MPF PASSON.POS; do
    if [ -f "$1/c/PASSON/$file" ]; then cp "$1/c/PASSON/$file" "$1/$2/"; fi
  done
}

# states DIR ARGS...: the forwarding and the nothing-new state of the board
# in DIR (laid out with ARGS), made by this build's passon unless they are.
states() {
  dir=$1
  shift
  made="$(cksum <"$build/passon") $layout $*"
  if [ "$(cat "$dir/states-made-with" 2>/dev/null)" = "$made" ]; then
    return
  fi
  echo "making the passon states of $dir"
  rm -f "$dir/states-made-with"
  # The board as it stood before the new mail: each file cut back in place,
  # so it keeps its inode.
  paste -d ' ' "$dir/old-sizes.txt" "$dir/message-files.txt" | while read -r size file; do
    if [ "$(stat -c %s "$file")" -lt "$size" ]; then
      echo "run_bench.sh: $file is shorter than its old messages; remove $dir" >&2
      exit 1
    fi
    truncate -s "$size" "$file"
  done
  data=$dir/c/PASSON
  rm -f "$data/PASSON.POS" "$data/PASSON.PTM" "$data/PASSON.TMP" "$data/PASSON.NEW" "$data/PASSON.MSG"
  cp "$dir/marks-forward.mpf" "$data/PASSON.MPF"
  passon_run "$dir" 0
  save_state "$dir" state-forward
  "$build/bench/make_bench_board" "$dir" "$@" --part new
  # A file walked within seconds of its last change keeps no times in
  # PASSON.POS and is walked again: the nothing-new state is made once the
  # new mail has settled, as it has on a board by the next cron run.
  sleep 4
  passon_run "$dir" "$(sed -n 's/^new_messages //p' "$dir/board.info")"
  save_state "$dir" state-seen
  echo "$made" >"$dir/states-made-with"
}

boards=""
for messages in $sizes; do
  board "$root/m$messages" --conferences "$conferences" --messages "$messages"
  states "$root/m$messages" --conferences "$conferences" --messages "$messages"
  boards="$boards $root/m$messages"
done
if [ "$wide" -gt 0 ]; then
  # 100 messages in each of the conferences with a message file.
  board "$root/wide" --conferences "$wide" --files-every 100 \
    --messages $(( (wide + 99) / 100 * 100 ))
  states "$root/wide" --conferences "$wide" --files-every 100 \
    --messages $(( (wide + 99) / 100 * 100 ))
  boards="$boards $root/wide"
  # Every conference with a message file of two messages (about 65 MB).
  board "$root/wide-full" --conferences "$wide" --files-every 1 \
    --messages $(( wide * 2 )) --min-text 100 --max-text 1188
  states "$root/wide-full" --conferences "$wide" --files-every 1 \
    --messages $(( wide * 2 )) --min-text 100 --max-text 1188
  boards="$boards $root/wide-full"
fi

echo "machine: $(nproc) cores, $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1),"\
     "Linux $(uname -r), $(free -g | awk '/^Mem:/ {print $2}') GiB of memory"
# shellcheck disable=SC2086  # the board list is split on purpose
"$build/bench/bench_session" "$build" "$root/bin" "$rounds" "$cold_rounds" $boards

echo
"$build/bench/passon_micro_benchmarks" --benchmark_min_time="$min_time"
