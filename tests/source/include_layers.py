#!/usr/bin/env python3
"""Checks that includes between src/ folders run one way only: each layer includes only from its
own layer and the layers below it. Prints every include that runs upward and fails if there is one.

The gallery's rooms are layered the same way among themselves. Its own top-level headers
(gallery/job.h) are the gallery's face: they include no room, and any room may include them;
its top-level sources (gallery/job.cpp) pick among the rooms, and no room includes them.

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
# The rooms of src/gallery, from the bottom up, in the same way.
GALLERY_ROOMS = [
    ["site"],      # what the site is made of: its layout, its links and text, a picture's facts
    ["report"],    # the one reporter of the job
    ["record"],    # what earlier runs made: the record, its checks, pruning
    ["steps"],     # an entry's step, groups of entries, the work pool, the memory budget
    ["plain", "albums"],  # the two jobs, which never include each other
]
RANK = {folder: rank for rank, layer in enumerate(LAYERS) for folder in layer}
ROOM_RANK = {room: rank for rank, layer in enumerate(GALLERY_ROOMS) for room in layer}
FACE_RANK, PICKER_RANK = -1, len(GALLERY_ROOMS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def gallery_rank(path_below_gallery, is_header):
    """The rank of a file of src/gallery, from its path below gallery/."""
    parts = path_below_gallery.split("/")
    if len(parts) == 1:
        return FACE_RANK if is_header else PICKER_RANK
    return ROOM_RANK.get(parts[0])


def room_fault(below_gallery, included_below_gallery):
    """Why an include between two gallery files runs the wrong way, or None."""
    own = gallery_rank(below_gallery, below_gallery.endswith(".h"))
    other = gallery_rank(included_below_gallery, True)
    if own is None or other is None:
        return "a gallery file outside every room"
    own_room, other_room = below_gallery.split("/")[0], included_below_gallery.split("/")[0]
    if other > own or (other == own and own_room != other_room and own not in (FACE_RANK, PICKER_RANK)):
        return "a room includes one that is not below it"
    return None


def faults_of(path, relative):
    top = relative.split(os.sep)[0]
    wrong = []
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in RANK:
                continue
            included = match.group(1)
            same_layer_other_folder = RANK[included] == RANK[top] and included != top
            if RANK[included] > RANK[top] or same_layer_other_folder:
                wrong.append(f"{relative}:{number}: {top} includes {line.strip()}")
            elif top == "gallery" and included == "gallery":
                below = "/".join(relative.split(os.sep)[1:])
                fault = room_fault(below, match.group(2))
                if fault:
                    wrong.append(f"{relative}:{number}: {fault}: {line.strip()}")
    return wrong


def main():
    src = sys.argv[1]
    wrong = []
    for folder, _, files in os.walk(src):
        relative = os.path.relpath(folder, src)
        if relative.split(os.sep)[0] not in RANK:
            continue
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                wrong += faults_of(os.path.join(folder, name), os.path.join(relative, name))
    for line in wrong:
        print(line)
    if wrong:
        print(f"include_layers: {len(wrong)} includes run upward", file=sys.stderr)
        return 1
    print("include_layers: every include runs downward or within its folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
