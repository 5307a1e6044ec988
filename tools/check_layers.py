#!/usr/bin/env python3
"""Lists every #include in src/ that reaches up to a higher layer.

The folders of src/ are layers, lowest first; a file may include headers of
its own layer and of the layers below it, never above. Exits 1 (after
listing each offending line) when one reaches up, or when a folder of src/
is missing from the order below.
"""
import pathlib
import re
import sys

# Lowest first; keep in step with the README's source layout.
LAYERS = ["platform", "services", "core", "board", "config", "screen",
          "scan", "failure", "run"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    # main.cc stands above every layer: it only wires them up.
    top = len(LAYERS)
    bad = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            bad.append(f"{folder}: folder not in the layer order")
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        parts = path.relative_to(src).parts
        own = rank.get(parts[0], -1) if len(parts) > 1 else top
        for number, line in enumerate(path.read_text().splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            layer = m.group(1)
            if layer not in rank:
                bad.append(f"{path}:{number}: {line.strip()}  (unknown layer {layer})")
            elif rank[layer] > own:
                bad.append(f"{path}:{number}: {line.strip()}  ({parts[0]} reaches up to {layer})")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) break the layer order: " + " -> ".join(LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
