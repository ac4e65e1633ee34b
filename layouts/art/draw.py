#!/usr/bin/env python3
"""Draws the pictures of the shipped layout sets as PNG files with alpha.

Run from anywhere: python3 layouts/art/draw.py
Writes into layouts/modern/ and layouts/modern-uninstall/. The pictures are
drawn at twice their layout size, so they stay crisp at 144 and 192 DPI."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def unfilter_guess(kind, a, b, c):
    if kind == 0:
        return 0
    if kind == 1:
        return a
    if kind == 2:
        return b
    if kind == 3:
        return (a + b) // 2
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(kind, line, prev, bpp):
    out = bytearray((kind,))
    for x in range(len(line)):
        a = line[x - bpp] if x >= bpp else 0
        c = prev[x - bpp] if x >= bpp else 0
        out.append((line[x] - unfilter_guess(kind, a, prev[x], c)) & 255)
    return bytes(out)


def smallest_idat(lines, bpp):
    """Deflated rows under whichever PNG filter packs them smallest: one
    filter for every row, or each row's own by the usual smallest-sum guess.
    The pictures are smooth gradients: filtered, they pack a third to two
    thirds smaller than unfiltered."""
    prev = bytes(len(lines[0]))
    choices = [bytearray() for _ in range(6)]
    for line in lines:
        rows = [filtered(kind, line, prev, bpp) for kind in range(5)]
        for kind in range(5):
            choices[kind] += rows[kind]
        choices[5] += min(rows, key=lambda r: sum(v if v < 128 else 256 - v for v in r[1:]))
        prev = line
    packed = []
    for raw in choices:
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED):
            packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
            packed.append(packer.compress(bytes(raw)) + packer.flush())
    return min(packed, key=len)


def write_png(path, width, height, pixel):
    pixels = [[pixel(x, y) for x in range(width)] for y in range(height)]
    # Opaque pictures go without their alpha channel.
    opaque = all(p[3] == 255 for row in pixels for p in row)
    bpp = 3 if opaque else 4
    lines = [bytes(v for p in row for v in p[:bpp]) for row in pixels]

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    colour_type = 2 if opaque else 6
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)))
        out.write(chunk(b"IDAT", smallest_idat(lines, bpp)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


NAVY = (30, 74, 110)
TEAL = (32, 140, 150)
SKY = (220, 236, 246)
WHITE = (255, 255, 255)


def side(x, y, w, h):
    """A tall picture for the first page: a deep gradient with soft rings."""
    base = mix(NAVY, TEAL, y / (h - 1))
    cx, cy = w * 0.35, h * 0.72
    d = math.hypot(x - cx, y - cy)
    ring = max(0.0, 1.0 - abs((d % (w * 0.22)) - w * 0.11) / (w * 0.02))
    glow = max(0.0, 1.0 - d / (w * 1.4)) * 0.25
    colour = mix(base, WHITE, min(1.0, ring * 0.18 + glow))
    return colour + (255,)


def band(x, y, w, h):
    """The header band: white where its texts and badge stand, a soft sky
    swell between them, and a thin darker line at its foot."""
    if y >= h - 2:
        return mix(SKY, NAVY, 0.35) + (255,)
    t = x / (w - 1)
    swell = max(0.0, math.sin(math.pi * min(1.0, max(0.0, (t - 0.4) / 0.5))))
    return mix(WHITE, SKY, swell) + (255,)


def icon(x, y, size, kind):
    """A box (setup) or a box with an arrow out (uninstall), anti-aliased, on clear ground."""
    s = size / 80.0
    px, py = x / s, y / s
    inside = 0.0
    # The box: a rounded square with a lid line.
    dx, dy = max(abs(px - 40) - 24, 0), max(abs(py - 46) - 22, 0)
    edge = math.hypot(dx, dy) - 6
    inside = min(1.0, max(0.0, 0.5 - edge / 1.5))
    colour = mix(TEAL, NAVY, py / 80)
    if abs(py - 34) < 2.2 and abs(px - 40) < 30:
        colour = mix(colour, WHITE, 0.8)
    # The arrow: down into the box, or up out of it.
    ax = abs(px - 40)
    tip = 16 if kind == "setup" else 4
    stem = (ax < 4 and (10 < py < 42 if kind == "setup" else 14 < py < 46))
    head = (kind == "setup" and 30 < py < 48 and ax < (48 - py) * 0.9) or \
           (kind != "setup" and 0 < py < 18 and ax < (py - tip + 4) * 0.9)
    if stem or head:
        colour = WHITE if inside > 0.5 else NAVY
        inside = 1.0
    return colour + (int(255 * inside),)


def main():
    for folder, kind in (("modern", "setup"), ("modern-uninstall", "uninstall")):
        target = os.path.join(ROOT, folder)
        os.makedirs(target, exist_ok=True)
        w, h = 328, 632
        write_png(os.path.join(target, "side.png"), w, h, lambda x, y: side(x, y, w, h))
        bw, bh = 1156, 116
        write_png(os.path.join(target, "band.png"), bw, bh, lambda x, y: band(x, y, bw, bh))
        write_png(os.path.join(target, "badge.png"), 96, 96, lambda x, y: icon(x, y, 96, kind))


if __name__ == "__main__":
    main()
