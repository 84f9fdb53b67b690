#!/usr/bin/env python3
"""Draws the program icon (an envelope on a rounded tile) and writes it as a PNG for the
desktop entry and as a seven-image ICO for the Windows program resource.

usage: make_icons.py OUT.png OUT.ico
"""
import struct
import sys
import zlib

TILE = (0x2F, 0x6F, 0x62)   # deep green of the app's accent
PAPER = (0xF4, 0xF1, 0xEA)  # page colour
INK = (0x2F, 0x6F, 0x62)
ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)


def coverage(size, x, y):
    """Colour and alpha of one point in unit coordinates (0..1)."""
    r = 0.18
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    left, right, top, bottom = 0.2, 0.8, 0.3, 0.72
    if left <= x <= right and top <= y <= bottom:
        # The flap: a V from the top corners to the middle.
        mid = 0.5
        flap_y = top + (bottom - top) * 0.55 * (1 - abs(x - mid) / (mid - left))
        stroke = 0.045
        if abs(y - flap_y) < stroke:
            return INK
        return PAPER
    return TILE


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = coverage(size, (px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row += bytes((acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (samples * samples)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    data = zlib.compress(b"".join(render(size)), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    png_path, ico_path = sys.argv[1], sys.argv[2]
    images = [(size, png(size)) for size in ICO_SIZES]
    with open(png_path, "wb") as f:
        f.write(images[-1][1])
    with open(ico_path, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
