#!/usr/bin/env python3
"""Writes the pictures of the colour profiles as a pictures source of
resgen (see tools/resgen/resgen.h): 48 x 48 bitmaps of 24 bits.

The quality tab shows the picture of the colour profile chosen (setting
390, the value pictures of ui/src/pictures/value_pics.cpp): what kind of
document the profile is made for, on a white sheet. Automatic: a page with
a photograph, a chart and text; Photographs: a landscape under the sun;
Presentation: a bar chart; Graphics: filled shapes; Text and Lines: lines
of text over a thin drawing; CAD: a part drawn in thin lines with its
dimension.

usage: profile_pictures.py OUTPUT
"""
import math
import sys

from pictures_text import picture_text, write_pictures

SIZE = 48
WHITE, FRAME, TEXT, HEADING = "#FFFFFF", "#404040", "#808080", "#202020"
SKY, HILL, FAR_HILL, SUN = "#70B0F0", "#40A040", "#207830", "#F0D020"
RED, BLUE, GREEN, ORANGE = "#D03030", "#3060D0", "#30A040", "#F09020"
CAD_LINE, CAD_DIM = "#2040A0", "#C03030"


def sheet():
    px = [[WHITE] * SIZE for _ in range(SIZE)]
    for i in range(SIZE):
        px[0][i] = px[SIZE - 1][i] = px[i][0] = px[i][SIZE - 1] = FRAME
    return px


def rect(px, x, y, w, h, colour):
    for j in range(max(y, 1), min(y + h, SIZE - 1)):
        for i in range(max(x, 1), min(x + w, SIZE - 1)):
            px[j][i] = colour


def disc(px, cx, cy, r, colour):
    for j in range(cy - r, cy + r + 1):
        for i in range(cx - r, cx + r + 1):
            if (i - cx) ** 2 + (j - cy) ** 2 <= r * r + r and 0 < i < SIZE - 1 and 0 < j < SIZE - 1:
                px[j][i] = colour


def line(px, x0, y0, x1, y1, colour):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for s in range(steps + 1):
        i = round(x0 + (x1 - x0) * s / steps)
        j = round(y0 + (y1 - y0) * s / steps)
        if 0 < i < SIZE - 1 and 0 < j < SIZE - 1:
            px[j][i] = colour


def landscape(px, x, y, w, h):
    rect(px, x, y, w, h, SKY)
    disc(px, x + w * 3 // 4, y + h // 4, max(2, h // 6), SUN)
    for i in range(x, x + w):
        far = y + h // 2 + round(h / 8 * math.sin((i - x) / w * math.pi * 2))
        near = y + h * 3 // 4 - round(h / 6 * math.sin((i - x) / w * math.pi))
        rect(px, i, far, 1, y + h - far, FAR_HILL)
        rect(px, i, near, 1, y + h - near, HILL)


def bars(px, x, y, w, h):
    line(px, x, y, x, y + h, FRAME)
    line(px, x, y + h, x + w, y + h, FRAME)
    heights = (0.45, 0.8, 0.6, 1.0)
    colours = (BLUE, RED, GREEN, ORANGE)
    bar = (w - 2) // len(heights)
    for n, (part, colour) in enumerate(zip(heights, colours)):
        top = y + h - round(part * (h - 1))
        rect(px, x + 2 + n * bar, top, bar - 2, y + h - top, colour)


def text_lines(px, x, y, w, rows):
    for n in range(rows):
        rect(px, x, y + n * 3, w - (n % 3) * 4, 1, TEXT)


def automatic():
    px = sheet()
    rect(px, 6, 5, 36, 3, HEADING)
    landscape(px, 6, 11, 17, 14)
    bars(px, 26, 11, 16, 14)
    text_lines(px, 6, 30, 36, 5)
    return px


def photographs():
    px = sheet()
    landscape(px, 3, 3, 42, 42)
    return px


def presentation():
    px = sheet()
    rect(px, 6, 5, 36, 3, HEADING)
    bars(px, 7, 12, 34, 29)
    return px


def graphics():
    px = sheet()
    disc(px, 15, 15, 9, RED)
    rect(px, 26, 8, 15, 15, BLUE)
    for j in range(26, 43):
        half = (j - 26) // 2
        rect(px, 24 - half, j, 2 * half + 1, 1, GREEN)
    disc(px, 35, 34, 7, ORANGE)
    return px


def text_and_lines():
    px = sheet()
    rect(px, 6, 5, 36, 3, HEADING)
    text_lines(px, 6, 11, 36, 6)
    line(px, 6, 42, 18, 30, HEADING)
    line(px, 18, 30, 30, 38, HEADING)
    line(px, 30, 38, 42, 28, HEADING)
    return px


def cad():
    px = sheet()
    # A plate with a hole, and the dimension of its width below it.
    for i in range(8, 41):
        px[10][i] = px[32][i] = CAD_LINE
    for j in range(10, 33):
        px[j][8] = px[j][40] = CAD_LINE
    for a in range(64):
        t = a / 64 * 2 * math.pi
        px[round(21 + 6 * math.sin(t))][round(24 + 6 * math.cos(t))] = CAD_LINE
    line(px, 24, 13, 24, 29, CAD_DIM)
    line(px, 11, 21, 37, 21, CAD_DIM)
    line(px, 8, 39, 40, 39, CAD_DIM)
    for j in range(35, 43):
        px[j][8] = px[j][40] = CAD_DIM
    return px


def text(picture_id, px):
    return picture_text("bitmap %d 24" % picture_id, px)


# {picture: drawing}: the profiles the lists name, by their values 0, 1,
# 2, 4, 6 and 8.
PROFILES = {5321: automatic, 5322: photographs, 5323: presentation, 5325: graphics,
            5327: text_and_lines, 5329: cad}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: profile_pictures.py OUTPUT\n")
        return 2
    out = ["# Written by profile_pictures.py: do not edit.\n\n"]
    for picture_id, draw in sorted(PROFILES.items()):
        out.append(text(picture_id, draw()))
    write_pictures(sys.argv[1], out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
