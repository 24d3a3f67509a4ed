#!/usr/bin/env python3
"""Writes the resource file's double-byte glyph set (type 260, name 6): the
Shift-JIS characters of JIS X 0208 and the single-byte ones, in the glyph-set
resource layout (little-endian, 32-bit): u32 size, u32 flags
(GS_16BIT_HANDLES), u32 glyphs, u32 runs; per run u16 first character, u16
count, u32 0; then the glyph handles (the Shift-JIS codes) of all runs in
order."""
import struct
import sys


def main(out):
    chars = {}
    codes = list(range(0x20, 0x7F)) + list(range(0xA1, 0xE0))
    for lead in list(range(0x81, 0x85)) + list(range(0x88, 0xA0)) + list(range(0xE0, 0xEB)):
        codes += [lead << 8 | t for t in range(0x40, 0xFD) if t != 0x7F]
    for c in codes:
        raw = bytes([c]) if c < 256 else bytes([c >> 8, c & 255])
        try:
            u = raw.decode("cp932")
        except UnicodeDecodeError:
            continue
        if len(u) == 1:
            chars.setdefault(ord(u), c)
    keys = sorted(chars)
    runs = []
    for k in keys:
        if runs and k == runs[-1][0] + runs[-1][1]:
            runs[-1][1] += 1
        else:
            runs.append([k, 1])
    body = b"".join(struct.pack("<HHI", first, count, 0) for first, count in runs)
    body += b"".join(struct.pack("<I", chars[k]) for k in keys)
    size = 16 + len(body)
    with open(out, "wb") as f:
        f.write(struct.pack("<IIII", size, 4, len(keys), len(runs)) + body)


if __name__ == "__main__":
    main(sys.argv[1])
