#!/bin/sh
# Lists every #include in src/ that reaches up to a higher layer, and fails
# when there is one. The folders of src/ are the layers, lowest first (keep
# in step with the README's source layout); a file may include headers of
# its own layer and of those below it. src/main.cc stands above them all.
#
#   tools/check_layers.sh [SRC_DIR]      (default src)
set -u
src=${1:-src}
layers="platform services mail core board config screen scan failure run"

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  case " $layers " in
    *" $name "*) ;;
    *) echo "$dir: folder not in the layer order"; status=1 ;;
  esac
done

find "$src" -name '*.h' -o -name '*.cc' | sort | xargs awk -v layers="$layers" -v src="$src" '
  BEGIN {
    n = split(layers, order, " ")
    for (i = 1; i <= n; i++) rank[order[i]] = i
    bad = 0
  }
  FNR == 1 {
    path = FILENAME
    sub("^" src "/", "", path)
    own = (index(path, "/") > 0) ? rank[substr(path, 1, index(path, "/") - 1)] : n + 1
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target)
    if (index(target, "/") == 0) next
    layer = substr(target, 1, index(target, "/") - 1)
    if (!(layer in rank)) {
      printf "%s:%d: %s  (no layer %s)\n", FILENAME, FNR, $0, layer; bad++
    } else if (rank[layer] > own) {
      printf "%s:%d: %s  (reaches up to %s)\n", FILENAME, FNR, $0, layer; bad++
    }
  }
  END { if (bad > 0) { printf "%d include(s) break the layer order: %s\n", bad, layers; exit 1 } }
' || status=1
exit $status
