#!/usr/bin/env python3
"""Draws the program's hand cursor (HAND-M.CUR) and drag pointer (drag.ico).

Run from the source tree: tools/make_pointers.py [output folder, default resources/].
Both are 32 x 32 pictures with an alpha channel and a transparency mask.
"""
import os
import struct
import sys

COLOURS = {
    ".": None,
    "X": (0, 0, 0),
    "o": (255, 255, 255),
    "g": (150, 150, 150),
    "b": (30, 100, 200),
}

HAND = [
    "     XX",
    "    XooX",
    "    XooX",
    "    XooX",
    "    XooX",
    "    XooXXX",
    "    XooXooXXX",
    "    XooXooXooXX",
    "XX  XooXooXooXoX",
    "XoX XooooooooXoX",
    "XooXXoooooooooooX",
    " XooXoooooooooooX",
    "  XoXoooooooooooX",
    "  XooooooooooooX",
    "   XoooooooooooX",
    "   XooooooooooX",
    "    XoooooooooX",
    "    XoooooooooX",
    "     XoooooooX",
    "     XoooooooX",
    "     XXXXXXXXX",
]
HAND_HOT_SPOT = (5, 0)

DRAG = [
    "",
    "",
    "    XXXXXXXXXXXX",
    "    XooooooooooXX",
    "    XooooooooooXoX",
    "    XooooooooooXooX",
    "    XooggggggooXXXXX",
    "    XoooooooooooooooX",
    "    XooggggggggggoooX",
    "    XoooooooooooooooX",
    "    XooggggggggggoooX",
    "    XoooooooooooooooX",
    "    XooggggggggggoooX",
    "    XoooooooooooooooX",
    "    XooggggggggoooooX",
    "    XoooooooooooooooX",
    "    XoooooooooooXXXXXXX",
    "    XoooooooooooXbbbbbX",
    "    XoooooooooooXbbbbbX",
    "    XoooooooooooXbbbbbX",
    "    XXXXXXXXXXXXXbbbbbXXXX",
    "              XXbbbbbbbbbX",
    "               XbbbbbbbbbX",
    "                XbbbbbbbX",
    "                 XbbbbbX",
    "                  XbbbX",
    "                   XbX",
    "                    X",
]


def bitmap(rows, size=32):
    """A 32-bit DIB with its AND mask, bottom-up, as icon files hold it."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    grid = [row.ljust(size).replace(" ", ".")[:size] for row in rows] + ["." * size] * (size - len(rows))
    for row in reversed(grid):
        bits = 0
        line = bytearray()
        for x, cell in enumerate(row):
            rgb = COLOURS[cell]
            if rgb is None:
                colour += bytes((0, 0, 0, 0))
                bits |= 1 << (31 - x)
            else:
                colour += bytes((rgb[2], rgb[1], rgb[0], 255))
        line += struct.pack(">I", bits)
        mask += line
    return header + bytes(colour) + bytes(mask)


def icon_file(kind, rows, hot_spot=(0, 0)):
    image = bitmap(rows)
    directory = struct.pack("<HHH", 0, kind, 1)
    if kind == 2:
        entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, hot_spot[0], hot_spot[1], len(image), 22)
    else:
        entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), 22)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    with open(os.path.join(out, "HAND-M.CUR"), "wb") as f:
        f.write(icon_file(2, HAND, HAND_HOT_SPOT))
    with open(os.path.join(out, "drag.ico"), "wb") as f:
        f.write(icon_file(1, DRAG))


if __name__ == "__main__":
    main()
