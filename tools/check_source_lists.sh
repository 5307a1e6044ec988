#!/bin/sh
# Fails when a source file in the tree is missing from the build. The CMake
# files name every source; a .cc file under src/, tests/, fixture/, fuzz/ or
# bench/ that none of them names would silently not be built, or, for a
# test, never run.
#
#   tools/check_source_lists.sh [ROOT]      (default .)
set -u
root=${1:-.}
cd "$root" || exit 2

listed=$(
  {
    grep -ho '[A-Za-z0-9_./-]*\.cc' CMakeLists.txt
    for f in */CMakeLists.txt; do
      d=$(dirname "$f")
      grep -ho '[A-Za-z0-9_./-]*\.cc' "$f" | sed "s|^|$d/|"
    done
    # The fuzz targets are named in one foreach.
    grep -ho '[a-z_]*_fuzzer' CMakeLists.txt | sed 's|^\(.*\)$|fuzz/\1.cc|'
  } | sort -u
)

status=0
for f in $(find src tests fixture fuzz bench -name '*.cc' -not -path '*/corpus*' | sort); do
  if ! printf '%s\n' "$listed" | grep -qx "$f"; then
    echo "$f: not listed in any CMakeLists.txt"
    status=1
  fi
done
exit $status
