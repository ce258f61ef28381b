#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's 32 x 32, 16-colour pixel art and writes it as XPM into controls/icons/."""
import math
import os
import sys

PALETTE = {
    ".": "None", "k": "#000000", "m": "#800000", "g": "#008000", "o": "#808000",
    "n": "#000080", "p": "#800080", "t": "#008080", "s": "#C0C0C0", "d": "#808080",
    "r": "#FF0000", "l": "#00FF00", "y": "#FFFF00", "b": "#0000FF", "f": "#FF00FF",
    "a": "#00FFFF", "w": "#FFFFFF",
}
N = 32


def blank():
    return [["." for _ in range(N)] for _ in range(N)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def outline(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img[y0][x] = img[y1][x] = c
    for y in range(y0, y1 + 1):
        img[y][x0] = img[y][x1] = c


def monitor():
    img = blank()
    rect(img, 2, 2, 29, 23, "s")          # light-grey case
    outline(img, 2, 2, 29, 23, "k")
    for y in range(3, 23):                 # dotted with yellow
        for x in range(3, 29):
            if (x * 7 + y * 5) % 11 == 0:
                img[y][x] = "y"
    rect(img, 6, 5, 25, 18, "k")
    for y in range(6, 18):                 # dithered grey screen
        for x in range(7, 25):
            img[y][x] = "d" if (x + y) % 2 else "s"
    rect(img, 13, 24, 18, 26, "d")         # neck
    rect(img, 6, 27, 25, 30, "k")          # dark base
    outline(img, 6, 27, 25, 30, "d")
    return img


def arrow():
    img = blank()
    tip, base = 3, 16
    for y in range(tip, base + 1):         # the head
        half = y - tip
        for x in range(15 - half, 17 + half):
            img[y][x] = "n" if (x + y) % 2 else "p"
    rect(img, 10, base + 1, 21, 29, "n")   # the shaft
    for y in range(base + 1, 30):
        for x in range(10, 22):
            img[y][x] = "n" if (x + y) % 2 else "p"
    for y in range(tip, base + 1):         # edged in blue and grey on its left side
        img[y][15 - (y - tip)] = "b"
        if 15 - (y - tip) - 1 >= 0:
            img[y][15 - (y - tip) - 1] = "d"
    for y in range(base + 1, 30):
        img[y][10] = "b"
        img[y][9] = "d"
    for x in range(9, 22):
        img[29][x] = "k"
    return img


def computer(img, x0, y0):
    rect(img, x0, y0, x0 + 11, y0 + 9, "s")
    outline(img, x0, y0, x0 + 11, y0 + 9, "k")
    rect(img, x0 + 2, y0 + 2, x0 + 9, y0 + 7, "w")
    outline(img, x0 + 2, y0 + 2, x0 + 9, y0 + 7, "d")
    rect(img, x0 + 4, y0 + 10, x0 + 7, y0 + 10, "d")
    rect(img, x0 - 1, y0 + 11, x0 + 12, y0 + 13, "d")
    outline(img, x0 - 1, y0 + 11, x0 + 12, y0 + 13, "k")


def computers():
    img = blank()
    computer(img, 2, 2)
    computer(img, 18, 15)
    for x in range(8, 24):                 # the cable between them
        img[27][x] = "k"
    for y in range(16, 28):
        img[y][8] = "k"
    for y in range(27, 30):
        img[y][24] = "k"
    return img


def target():
    img = blank()
    rings = [(15.5, "y"), (12.0, "r"), (8.5, "y"), (5.0, "r")]
    for y in range(N):
        for x in range(N):
            r = math.hypot(x - 15.5, y - 15.5)
            for i, (radius, colour) in enumerate(rings):
                if r <= radius:
                    inner = rings[i + 1][0] if i + 1 < len(rings) else -1
                    if r > inner:
                        img[y][x] = "k" if radius - r < 1.0 else colour
    return img


def write(name, img):
    used = sorted({c for row in img for c in row})
    lines = [f"/* XPM */", f"static const char *const {name}_xpm[] = {{",
             f'"{N} {N} {len(used)} 1",']
    lines += [f'"{c} c {PALETTE[c]}",' for c in used]
    lines += [f'"{"".join(row)}",' for row in img]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    path = os.path.join(sys.argv[1], f"{name}.xpm")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    write("monitor", monitor())
    write("baud", arrow())
    write("comport", computers())
    write("target", target())
