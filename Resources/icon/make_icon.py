#!/usr/bin/python3
"""Draws the updater's 256 x 256 icon (icon.png beside this script): a rounded badge with a
gradient and an arrow falling into a tray. Plain Python, no imaging library:

    /usr/bin/python3 Resources/icon/make_icon.py
"""
import math
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # per axis, for smooth edges

TOP = (58, 142, 120)      # badge gradient, top to bottom
BOTTOM = (22, 64, 92)
RIM = (236, 214, 150)     # thin rim of the badge
SYMBOL = (250, 246, 232)  # arrow and tray


def rounded_rect(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


ARROW = [(108, 44), (148, 44), (148, 112), (178, 112), (128, 166), (78, 112), (108, 112)]
TRAY = [(54, 150), (74, 150), (74, 190), (182, 190), (182, 150), (202, 150), (202, 210), (54, 210)]


def sample(x, y):
    """Colour and coverage of one sample point: (r, g, b, a) with a in 0..1."""
    if not rounded_rect(x, y, 12, 12, 244, 244, 44):
        return None
    if in_polygon(x, y, ARROW) or rounded_rect(x, y, 54, 150, 202, 210, 6) and in_polygon(x, y, TRAY):
        return SYMBOL
    if not rounded_rect(x, y, 18, 18, 238, 238, 38):
        return RIM
    t = (y - 18) / 220
    shade = 1 - 0.12 * math.hypot(x - 128, y - 96) / 180
    return tuple(int((a + (b - a) * t) * shade) for a, b in zip(TOP, BOTTOM))


def pixel(px, py):
    r = g = b = n = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if c:
                r, g, b, n = r + c[0], g + c[1], b + c[2], n + 1
    if n == 0:
        return (0, 0, 0, 0)
    return (r // n, g // n, b // n, 255 * n // (SAMPLES * SAMPLES))


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icon.png")
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
