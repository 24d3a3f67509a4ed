#!/usr/bin/env python3
"""Writes the layers of the Layout tab's page picture (control 1186) as a
pictures source of resgen (see tools/resgen/resgen.h): each layer a 24-bit
bitmap whose magenta pixels (#FF00FF) let the layers below show.

The picture shows the sheet as the settings stand, in a canvas of 90 x 65
pixels (the control at 96 dots an inch):
- the sheet (table A), white in a dark frame, small (the size flag 0: A4,
  B5, Letter and the like) or large (flag 1: A3, B4, Tabloid), upright or
  lying by the orientation, with a second sheet behind it when the job
  holds a pair of papers (setting 1329);
- the document on it (table B): a heading and text lines, turned half
  round when the job is printed turned (setting 437);
- the sheet's shadow (table C), right of and below it;
- the turn mark (table D): a round arrow in the corner the turned heading
  left free;
- the feed arrow (table E) left of the sheet when the paper feeds long
  edge first;
- the binding edge (table F), the staples (table G: one in the corner or
  two along the edge, setting 342) and the punched holes (table H: two,
  three or four, setting 445) on the sheet's right edge.

Every bitmap lies at its layer row's place (ui/src/pictures/layers.cpp),
which is where the sheet it belongs to stands; the ink is drawn in canvas
coordinates and cut to the bitmap. The sheet rectangles here and the rows
there are one design: change them together.

usage: layout_layers.py OUTPUT
"""
import sys

KEY, WHITE, FRAME, BACK, BACK_FRAME, SHADOW = "#FF00FF", "#FFFFFF", "#404040", "#E0E0E0", "#808080", "#808080"
HEADING, TEXT, TURN, FEED, BIND, STAPLE, HOLE = "#404040", "#A0A0A0", "#0000C0", "#008000", "#000080", "#202020", "#606060"

# The front sheet of each size flag and orientation: x, y, width, height.
SHEETS = {
    (0, 0): (32, 31, 22, 32),  # small, upright
    (0, 1): (36, 41, 30, 22),  # small, lying
    (1, 0): (31, 27, 24, 36),  # large, upright
    (1, 1): (26, 39, 36, 24),  # large, lying
}
PAIR_OFFSET = 4  # the second sheet stands this far up and left


class Canvas:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.px = [[KEY] * w for _ in range(h)]

    def put(self, x, y, colour):
        if self.x <= x < self.x + self.w and self.y <= y < self.y + self.h:
            self.px[y - self.y][x - self.x] = colour

    def rect(self, x, y, w, h, fill, frame=None):
        for j in range(y, y + h):
            for i in range(x, x + w):
                edge = i in (x, x + w - 1) or j in (y, y + h - 1)
                self.put(i, j, frame if frame and edge else fill)

    def text(self, bitmap_id):
        colours = sorted({c for row in self.px for c in row})
        chars = "abcdefghijklmnopqrstuvwxyz"
        key = {c: ("." if c == KEY else chars[i]) for i, c in enumerate(colours)}
        out = ["bitmap %d 24" % bitmap_id]
        out += ["%s %s" % (key[c], c) for c in colours]
        out.append("-")
        out += ["".join(key[c] for c in row) for row in self.px]
        return "\n".join(out) + "\n\n"


def sheet_layer(bitmap_id, flag, lying, pair):
    x, y, w, h = SHEETS[(flag, lying)]
    o = PAIR_OFFSET if pair else 0
    c = Canvas(x - o, y - o, w + o, h + o)
    if pair:
        c.rect(x - o, y - o, w, h, BACK, BACK_FRAME)
    c.rect(x, y, w, h, WHITE, FRAME)
    return c.text(bitmap_id)


def document_layer(bitmap_id, flag, lying, turned):
    x, y, w, h = SHEETS[(flag, lying)]
    c = Canvas(x, y, w, h)
    inner = (x + 3, y + 3, w - 6, h - 6)
    ink = []  # (dx, dy, length, colour) from the inner top left, upright
    ink.append((0, 0, inner[2] * 3 // 5, HEADING))
    ink.append((0, 1, inner[2] * 3 // 5, HEADING))
    for dy in range(4, inner[3], 3):
        ink.append((0, dy, inner[2] if dy + 3 < inner[3] else inner[2] // 2, TEXT))
    for dx, dy, length, colour in ink:
        for i in range(length):
            px, py = dx + i, dy
            if turned:  # half round: the heading goes to the bottom right
                px, py = inner[2] - 1 - px, inner[3] - 1 - py
            c.put(inner[0] + px, inner[1] + py, colour)
    return c.text(bitmap_id)


def shadow_layer(bitmap_id, flag, lying):
    x, y, w, h = SHEETS[(flag, lying)]
    c = Canvas(x + 2, y + 2, w, h)
    c.rect(x + w, y + 2, 2, h, SHADOW)
    c.rect(x + 2, y + h, w, 2, SHADOW)
    return c.text(bitmap_id)


# The round arrow: a ring of 7 x 7 open at its top right, the head there.
TURN_MARK = [
    "..xxx..",
    ".x...xx",
    "x....xx",
    "x......",
    "x.....x",
    ".x...x.",
    "..xxx..",
]


def turn_layer(bitmap_id, flag, lying):
    x, y, w, h = SHEETS[(flag, lying)]
    c = Canvas(x + 2, y + 2, 8, 8)
    for j, row in enumerate(TURN_MARK):
        for i, ch in enumerate(row):
            if ch == "x":
                c.put(x + 3 + i, y + 3 + j, TURN)
    return c.text(bitmap_id)


def feed_layer(bitmap_id, flag, lying):
    x, y, w, h = SHEETS[(flag, lying)]
    left = x - PAIR_OFFSET - 7
    c = Canvas(left, y + 2, 6, h - 4)
    for j in range(y + 3, y + h - 2):
        c.put(left + 2, j, FEED)
        c.put(left + 3, j, FEED)
    for k in range(3):  # the head points up, the way the paper goes
        for i in range(2 - k, 4 + k):
            c.put(left + i, y + 3 + k, FEED)
    return c.text(bitmap_id)


def binding_layer(bitmap_id, origin):
    x, y, w, h = SHEETS[(1, 1)]
    c = Canvas(origin[0], origin[1], x + w - origin[0], y + h - origin[1])
    c.rect(x + w - 3, y, 3, h, BIND)
    return c.text(bitmap_id)


def staple_layer(bitmap_id, flag, lying, staples):
    x, y, w, h = SHEETS[(flag, lying)]
    c = Canvas(x + w - 8, y, 8, h)
    if staples == 1:  # one, slanting across the top right corner
        for k in range(4):
            c.put(x + w - 6 + k, y + 2 + k, STAPLE)
    else:  # two, along the right edge
        for top in (y + h // 4 - 2, y + 3 * h // 4 - 2):
            for k in range(4):
                c.put(x + w - 6, top + k, STAPLE)
    return c.text(bitmap_id)


HOLE_TOP = 17  # every hole layer starts at this row of the canvas


def hole_layer(bitmap_id, flag, lying, holes):
    x, y, w, h = SHEETS[(flag, lying)]
    c = Canvas(x + w - 4, HOLE_TOP, 2, y + h - HOLE_TOP)
    for k in range(holes):
        top = y + (k + 1) * h // (holes + 1) - 1
        c.rect(x + w - 4, top, 2, 2, HOLE)
    return c.text(bitmap_id)


def lying_of(flag, v):
    # With the size flag set, v says the page stands upright; else it lies.
    return 1 if v != flag else 0


def main(out):
    parts = ["# Written by layout_layers.py: the layers of the Layout tab's page picture.\n\n"]
    for i0 in range(8):
        pair, flag, v = i0 >> 2, i0 >> 1 & 1, i0 & 1
        parts.append(sheet_layer(7597 + i0, flag, lying_of(flag, v), pair))
    for flag in (0, 1):
        for lying in (0, 1):
            parts.append(shadow_layer(7605 + flag * 2 + lying, flag, lying))
            parts.append(turn_layer(7300 + flag * 2 + lying, flag, lying))
            parts.append(feed_layer(7640 + flag * 2 + lying, flag, lying))
            for turned in (0, 1):
                parts.append(document_layer(7200 + flag * 4 + lying * 2 + turned, flag, lying,
                                            turned))
    parts.append(binding_layer(7719, (52, 39)))
    for i3 in range(12):
        flag, v, staples = i3 // 6, i3 // 3 % 2, i3 % 3
        if staples:
            parts.append(staple_layer(7534 + i3, flag, lying_of(flag, v), staples))
    for i4 in range(16):
        flag, v, t = i4 >> 3, i4 >> 2 & 1, i4 & 3
        if t:
            parts.append(hole_layer(7518 + i4, flag, lying_of(flag, v), t + 1))
    with open(out, "w", encoding="ascii") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
