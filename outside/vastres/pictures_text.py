"""The text form of drawn pictures that resgen reads (".pictures" files),
shared by the scripts that draw the interface library's pictures.

A picture is a list of rows, each a list of "#RRGGBB" colours."""

import os

LETTERS = "abcdefghijklmnopqrstuvwxyz"


def picture_text(header, px, clear=None, first=()):
    """One picture: its header line ("icon N", "bitmap N 24"), a key line
    for each colour (the colours of `first`, then the others as they
    appear; `clear`, when given, is keyed "." and takes no letter), a "-"
    line, then the rows."""
    colours = list(first)
    for row in px:
        for c in row:
            if c not in colours:
                colours.append(c)
    key = {}
    n = 0
    for c in colours:
        if c == clear:
            key[c] = "."
        else:
            key[c] = LETTERS[n]
            n += 1
    out = [header]
    out += ["%s %s" % (key[c], c) for c in colours]
    out.append("-")
    out += ["".join(key[c] for c in row) for row in px]
    return "\n".join(out) + "\n\n"


def write_pictures(path, parts):
    """Writes the texts whole or not at all: a build stopped halfway leaves
    no half-written file behind for the next build to take."""
    with open(path + ".tmp", "w") as f:
        f.write("".join(parts))
    os.replace(path + ".tmp", path)
