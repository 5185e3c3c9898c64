#!/usr/bin/env python3
"""Draws the program's icon: a small heat map, the picture of what the program makes.

Writes icon.svg (the scalable master) and icon-16.png, icon-32.png, icon-48.png beside this
script. Only the standard library is used, so it runs on any machine with Python 3:
every PNG is rasterised here from the same rectangles as the SVG, with 8 x 8 samples per
pixel for smooth edges.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# On a 48-unit canvas: a dark rounded tile, and a 5 x 5 grid of cells whose colours rise
# towards one hot spot, as a peak looks in the matrix. Every edge lies on a multiple of 3
# units, so at 16 px (and 32, 48) cells and gaps fall on whole pixels: 2 px cells with 1 px
# gaps at the smallest size.
TILE = (0, 0, 48, 48, 6)  # x, y, w, h, corner radius
TILE_COLOUR = (32, 36, 48)
GRID_ORIGIN = 3
CELL = 6
GAP = 3
LEVELS = [
    [0.05, 0.15, 0.25, 0.15, 0.05],
    [0.15, 0.45, 0.70, 0.40, 0.10],
    [0.25, 0.75, 1.00, 0.65, 0.20],
    [0.10, 0.40, 0.60, 0.35, 0.10],
    [0.05, 0.10, 0.20, 0.10, 0.00],
]
# A heat scale from deep blue through purple and red to yellow.
STOPS = [(0.0, (40, 60, 150)), (0.35, (140, 50, 150)), (0.65, (230, 70, 50)),
         (1.0, (255, 225, 60))]


def heat(level):
    for (l0, c0), (l1, c1) in zip(STOPS, STOPS[1:]):
        if level <= l1:
            t = (level - l0) / (l1 - l0)
            return tuple(round(a + (b - a) * t) for a, b in zip(c0, c1))
    return STOPS[-1][1]


def cells():
    """Every cell as (x, y, w, h, colour), row 0 at the top."""
    for row, levels in enumerate(LEVELS):
        for column, level in enumerate(levels):
            x = GRID_ORIGIN + column * (CELL + GAP)
            y = GRID_ORIGIN + row * (CELL + GAP)
            yield x, y, CELL, CELL, heat(level)


def inside_tile(x, y):
    tx, ty, tw, th, r = TILE
    if not (tx <= x < tx + tw and ty <= y < ty + th):
        return False
    cx = min(max(x, tx + r), tx + tw - r)
    cy = min(max(y, ty + r), ty + th - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The RGBA colour of one point of the 48-unit canvas."""
    for cx, cy, cw, ch, colour in cells():
        if cx <= x < cx + cw and cy <= y < cy + ch:
            return colour + (255,)
    if inside_tile(x, y):
        return TILE_COLOUR + (255,)
    return (0, 0, 0, 0)


def render(size, samples=8):
    scale = 48.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = colour_at((px + (sx + 0.5) / samples) * scale,
                                           (py + (sy + 0.5) / samples) * scale)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (samples * samples)
            if total[3]:
                row += bytes(round(total[i] / total[3]) for i in range(3))
            else:
                row += bytes(3)
            row.append(round(alpha))
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        png.write(chunk(b"IEND", b""))


def write_svg(path):
    tx, ty, tw, th, r = TILE
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">',
        f'  <rect x="{tx}" y="{ty}" width="{tw}" height="{th}" rx="{r}" '
        f'fill="#{bytes(TILE_COLOUR).hex()}"/>',
    ]
    for x, y, w, h, colour in cells():
        parts.append(f'  <rect x="{x:g}" y="{y:g}" width="{w}" height="{h}" '
                     f'fill="#{bytes(colour).hex()}"/>')
    parts.append("</svg>")
    with open(path, "w") as svg:
        svg.write("\n".join(parts) + "\n")


def main():
    write_svg(os.path.join(HERE, "icon.svg"))
    for size in (16, 32, 48):
        write_png(os.path.join(HERE, f"icon-{size}.png"), size, render(size))


if __name__ == "__main__":
    main()
