#!/usr/bin/env python3
"""Writes the icons of three layout pages as a pictures source of resgen (see
tools/resgen/resgen.h): 32 x 32 icons with a transparent background.

The poster page's offset pictures (controls 1645 and 1646, chosen by the
offset origin, setting 382, and the turn, setting 437: the table in
ui/src/pages/paper_dialogs.cpp): a page of a document, its heading at its
top, with a red cross where the offset is measured from: its centre or
one of its corners. Control 1645 shows the sheet's first side (white),
1646 its second side (grey); a side printed turned half round shows its
heading at the bottom, and the cross turned with it.

The booklet page's sheets (control 1531, the binding icons of
ui/src/pictures/value_pics.cpp that the page shows): half a folded booklet
seen from its edge, the inner sheets on top and the outer ones below, each
a sheet with its printed part drawn in blue. The inner sheets reach out
further from the fold, so their printed part is moved towards the fold
(the creep the gutter makes up for). The fold is on the left, or on the
right when the second setting is not 0; with the first setting set the
fold is stapled.

The binding page's layout icons (control 1205, and 1199 of the same
table: ui_GetLayoutIconId in ui/src/pictures/value_pics.cpp, chosen by the
binding code, setting 267, and the turn, setting 437): pages with their
binding margin drawn in blue along the binding edge the code stands for
(1 and 3 left, 2 and 7 right, 5 and 6 top, 4 and 8 bottom, as the layout
reads it). Control 1205 shows both sides of the sheet: the first (white)
on the left, the second (grey) on the right with its margin on the
opposite edge, as a sheet turned over has it; its second icon shows the
second side printed turned half round. Control 1199 shows the first side
alone, turned half round in its second icon. With no binding the page has
no margin.

usage: page_icons.py OUTPUT
"""
import sys

from pictures_text import picture_text, write_pictures

CLEAR, FRAME, PAPER, BACK, HEADING, TEXT, CROSS = (
    "transparent", "#404040", "#FFFFFF", "#C8C8C8", "#404040", "#909090", "#D00000")
EDGE, INK, STAPLE = "#606060", "#2060C0", "#202020"
SIZE = 32


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def rect(px, x, y, w, h, colour):
    for j in range(y, y + h):
        for i in range(x, x + w):
            if 0 <= i < SIZE and 0 <= j < SIZE:
                px[j][i] = colour


def turned(px):
    return [list(reversed(row)) for row in reversed(px)]


def mirrored(px):
    return [list(reversed(row)) for row in px]


def text(icon_id, px):
    # Black first: resgen gives an icon's see-through pixels colour 0 under
    # their mask bit, which draws nothing only when it is black.
    return picture_text("icon %d" % icon_id, px, clear=CLEAR, first=("#000000",))


# The page: x, y, width, height; the cross's centre for each origin
# (setting 382: 0 centre, 1 top left, 2 top right, 3 bottom left, 4 bottom
# right).
PAGE = (7, 2, 18, 28)
ORIGINS = {0: (16, 18), 1: (10, 5), 2: (21, 5), 3: (10, 26), 4: (21, 26)}


def offset_page(origin, second_side, turn):
    px = blank()
    x, y, w, h = PAGE
    rect(px, x, y, w, h, FRAME)
    rect(px, x + 1, y + 1, w - 2, h - 2, BACK if second_side else PAPER)
    rect(px, x + 3, y + 3, w - 6, 2, HEADING)
    for line in range(y + 8, y + h - 3, 3):
        rect(px, x + 3, line, w - 6, 1, TEXT)
    cx, cy = ORIGINS[origin]
    rect(px, cx - 2, cy, 5, 1, CROSS)
    rect(px, cx, cy - 2, 1, 5, CROSS)
    return turned(px) if turn else px


# For each origin: control 1645's icons (turned, upright), then 1646's.
OFFSET_ICONS = {
    0: ((1003, 893), (892, 891)),
    1: ((1001, 875), (898, 897)),
    2: ((1004, 896), (895, 894)),
    3: ((1002, 890), (889, 888)),
    4: ((1005, 887), (886, 885)),
}


def booklet(stapled, fold_right):
    px = blank()
    sheets = 6
    for i in range(sheets):
        top = 3 + i * 4
        # The inner sheets (on top) reach out the furthest.
        end = 29 - (i * 4) // sheets
        rect(px, 4, top, end - 4, 3, EDGE)
        rect(px, 4, top + 1, end - 5, 1, PAPER)
        # The printed part: moved towards the fold on the inner sheets.
        start = 8 + (i * 3) // (sheets - 1)
        rect(px, start, top + 1, 12, 1, INK)
    rect(px, 3, 3, 1, sheets * 4 - 1, EDGE)
    if stapled:
        rect(px, 2, 7, 3, 3, STAPLE)
        rect(px, 2, 17, 3, 3, STAPLE)
    return mirrored(px) if fold_right else px


# {icon: (stapled, fold on the right)}: the first setting set or not, the
# second 0 or not.
BOOKLET_ICONS = {807: (False, False), 801: (False, True), 808: (True, False),
                 802: (True, True)}


# The binding edges: left, right, top, bottom.
LEFT, RIGHT, TOP, BOTTOM = range(4)
OPPOSITE = {LEFT: RIGHT, RIGHT: LEFT, TOP: BOTTOM, BOTTOM: TOP}
MARGIN = 3


def small_page(px, x, y, w, h, paper, edge):
    rect(px, x, y, w, h, FRAME)
    rect(px, x + 1, y + 1, w - 2, h - 2, paper)
    if edge == LEFT:
        rect(px, x + 1, y + 1, MARGIN, h - 2, INK)
    elif edge == RIGHT:
        rect(px, x + w - 1 - MARGIN, y + 1, MARGIN, h - 2, INK)
    elif edge == TOP:
        rect(px, x + 1, y + 1, w - 2, MARGIN, INK)
    elif edge == BOTTOM:
        rect(px, x + 1, y + h - 1 - MARGIN, w - 2, MARGIN, INK)
    # The heading and the lines of text inside the margin.
    left = x + 2 + (MARGIN if edge == LEFT else 0)
    right = x + w - 2 - (MARGIN if edge == RIGHT else 0)
    top = y + 2 + (MARGIN if edge == TOP else 0)
    bottom = y + h - 2 - (MARGIN if edge == BOTTOM else 0)
    rect(px, left + 1, top + 1, right - left - 2, 2, HEADING)
    for line in range(top + 5, bottom - 1, 3):
        rect(px, left + 1, line, right - left - 2, 1, TEXT)


def one_side(edge, turn):
    """Control 1199's icon: the first side, its binding margin at `edge`."""
    px = blank()
    x, y, w, h = PAGE
    small_page(px, x, y, w, h, PAPER, edge)
    return turned(px) if turn else px


def both_sides(edge, turn):
    """Control 1205's icon: both sides; the second turned with `turn`."""
    px = blank()
    small_page(px, 1, 5, 14, 22, PAPER, edge)
    back = blank()
    small_page(back, 17, 5, 14, 22, BACK, OPPOSITE.get(edge))
    if turn:
        # Half round about the second page's own centre.
        back = [row[:16] + list(reversed(row[16:])) for row in reversed(back)]
    for j in range(SIZE):
        for i in range(16, SIZE):
            if back[j][i] != CLEAR:
                px[j][i] = back[j][i]
    return px


# {icon: (edge, turned)}: control 1199's first and second icons by binding
# edge, then control 1205's; 363 is both controls' page without a binding.
LAYOUT_ONE_SIDE = {359: (LEFT, False), 360: (RIGHT, False), 361: (BOTTOM, False),
                   362: (TOP, False), 999: (LEFT, True), 997: (RIGHT, True),
                   996: (BOTTOM, True), 998: (TOP, True), 363: (None, False)}
LAYOUT_BOTH_SIDES = {364: (LEFT, False), 365: (RIGHT, False), 366: (BOTTOM, False),
                     367: (TOP, False), 369: (LEFT, True), 370: (RIGHT, True),
                     372: (BOTTOM, True), 371: (TOP, True)}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: page_icons.py OUTPUT\n")
        return 2
    out = ["# Written by page_icons.py: do not edit.\n\n"]
    for origin, ((front_turned, front), (back_turned, back)) in sorted(OFFSET_ICONS.items()):
        out.append(text(front_turned, offset_page(origin, False, True)))
        out.append(text(front, offset_page(origin, False, False)))
        out.append(text(back_turned, offset_page(origin, True, True)))
        out.append(text(back, offset_page(origin, True, False)))
    for icon, (stapled, fold_right) in sorted(BOOKLET_ICONS.items()):
        out.append(text(icon, booklet(stapled, fold_right)))
    for icon, (edge, turn) in sorted(LAYOUT_ONE_SIDE.items()):
        out.append(text(icon, one_side(edge, turn)))
    for icon, (edge, turn) in sorted(LAYOUT_BOTH_SIDES.items()):
        out.append(text(icon, both_sides(edge, turn)))
    write_pictures(sys.argv[1], out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
