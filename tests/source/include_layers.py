#!/usr/bin/env python3
"""Checks that includes between src/ folders run one way only: each layer includes only from its
own layer and the layers below it. Prints every include that runs upward and fails if there is one.

Usage: include_layers.py SRC_FOLDER"""
import os
import re
import sys

# From the bottom up; folders on one line are one layer (they may include each other's headers
# only where listed as below them).
LAYERS = [
    ["files"],
    ["state"],
    ["imaging"],
    ["gallery"],
    ["cli", "toolkit"],
    ["panel"],
    ["main"],
]
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main():
    src = sys.argv[1]
    wrong = []
    for folder, _, files in os.walk(src):
        relative = os.path.relpath(folder, src)
        top = relative.split(os.sep)[0]
        if top not in RANK:
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) not in RANK:
                        continue
                    included = match.group(1)
                    same_layer_other_folder = RANK[included] == RANK[top] and included != top
                    if RANK[included] > RANK[top] or same_layer_other_folder:
                        wrong.append(f"{os.path.relpath(path, src)}:{number}: {top} includes {line.strip()}")
    for line in wrong:
        print(line)
    if wrong:
        print(f"include_layers: {len(wrong)} includes run upward", file=sys.stderr)
        return 1
    print("include_layers: every include runs downward or within its folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
