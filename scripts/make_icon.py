#!/usr/bin/env python3
"""Draws the stub's icon, platform/win32/qorv.ico: a 32 x 32 picture of a
box with an arrow going into it, in a 16-colour icon (4 bits a pixel) with
a transparency mask. Run it again after changing the picture; the .ico it
writes is the one the build uses.

    scripts/make_icon.py [output.ico]
"""
import os
import struct
import sys

SIZE = 32

# One character a pixel, top row first. '.' is transparent.
PICTURE = """
..............KKKKKK............
..............KAAAAK............
..............KAAAAK............
..............KAAAAK............
..............KAAAAK............
..............KAAAAK............
..............KAAAAK............
..............KAAAAK............
.........KKKKKKAAAAKKKKKK.......
..........KAAAAAAAAAAAAK........
...........KAAAAAAAAAAK.........
............KAAAAAAAAK..........
.............KAAAAAAK...........
..KKKKKKKKKKKKKAAAAKKKKKKKKKKK..
..KLLLLLLLLLLLLKAAKLLLLLLLLLLK..
..KLLLLLLLLLLLLLKKLLLLLLLLLLLK..
..KKKKKKKKKKKKKKKKKKKKKKKKKKKK..
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBKKKKKKKKBBBBBBBBK...
...KBBBBBBBBKLLLLLLKBBBBBBBBK...
...KBBBBBBBBKKKKKKKKBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KBBBBBBBBBBBBBBBBBBBBBBBBK...
...KDDDDDDDDDDDDDDDDDDDDDDDDK...
...KDDDDDDDDDDDDDDDDDDDDDDDDK...
...KKKKKKKKKKKKKKKKKKKKKKKKKK...
................................
"""

# Palette index and colour (red, green, blue) of each character.
COLOURS = {
    '.': (0, (0, 0, 0)),         # under the mask: drawn as nothing
    'K': (1, (40, 32, 24)),      # outline
    'B': (2, (214, 160, 82)),    # carton
    'L': (3, (240, 204, 140)),   # lid and label, lighter
    'D': (4, (170, 118, 52)),    # shadow along the bottom, darker
    'A': (5, (36, 110, 210)),    # the arrow
}
BITS = 4
PALETTE_ENTRIES = 1 << BITS


def rows():
    lines = [l for l in PICTURE.strip('\n').split('\n')]
    assert len(lines) == SIZE and all(len(l) == SIZE for l in lines), "picture must be 32 x 32"
    return lines


def row_bytes(bits_per_pixel):
    # DIB rows are padded to 4 bytes.
    return ((SIZE * bits_per_pixel + 31) // 32) * 4


def image():
    lines = rows()
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, BITS, 0,
                         row_bytes(BITS) * SIZE + row_bytes(1) * SIZE, 0, 0, 0, 0)
    palette = bytearray(4 * PALETTE_ENTRIES)
    for index, (r, g, b) in COLOURS.values():
        palette[4 * index:4 * index + 4] = bytes((b, g, r, 0))
    colour = bytearray()
    mask = bytearray()
    for line in reversed(lines):  # DIBs are stored bottom row first
        packed = bytearray(row_bytes(BITS))
        masked = bytearray(row_bytes(1))
        for x, ch in enumerate(line):
            index = COLOURS[ch][0]
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if ch == '.':
                masked[x // 8] |= 0x80 >> (x % 8)
        colour += packed
        mask += masked
    return header + bytes(palette) + bytes(colour) + bytes(mask)


def icon_file():
    data = image()
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, PALETTE_ENTRIES, 0, 1, BITS,
                        len(data), 6 + 16)
    return directory + entry + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'platform', 'win32', 'qorv.ico')
    with open(out, 'wb') as f:
        f.write(icon_file())
    print(f"wrote {out}")


if __name__ == '__main__':
    main()
