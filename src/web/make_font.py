#!/usr/bin/env python3
"""Writes the page's glyph file: the 256 code page 437 glyphs of the IBM VGA
8x16 font and of the 8x8 font of the 80 x 50 mode, rasterised from the
TrueType conversions of the PC's ROM fonts in Debian's fonts-pc package.

Usage: make_font.py VGA8.ttf CGA.ttf OUT

OUT holds 256 glyphs of 16 rows, then 256 glyphs of 8 rows; each row is
one byte, its high bit the leftmost dot. The fonts draw every dot as a
square of the font's units, so a dot is set when its centre lies inside
the glyph's outline.
"""
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.ttLib import TTFont

# The Unicode characters of the code page 437 glyphs: the pictographs of
# bytes 1 to 31 and 127, and Python's cp437 codec for the others.
PICTOGRAPHS = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_character(byte):
    if byte < 32:
        return PICTOGRAPHS[byte]
    if byte == 127:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def polygons(font, glyph_name):
    """The glyph's outline as closed polygons in font units."""
    pen = DecomposingRecordingPen(font.getGlyphSet())
    font.getGlyphSet()[glyph_name].draw(pen)
    result, current = [], []
    for operator, points in pen.value:
        if operator == "moveTo":
            current = [points[0]]
        elif operator in ("lineTo", "qCurveTo", "curveTo"):
            current.extend(points)
        elif operator in ("closePath", "endPath"):
            if current:
                result.append(current)
            current = []
    return result


def winding(point, polygon):
    """The winding number of polygon around point."""
    x, y = point
    count = 0
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if y0 <= y < y1 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) > 0:
            count += 1
        elif y1 <= y < y0 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) < 0:
            count -= 1
    return count


def glyph_rows(path, height):
    """The 256 glyphs of the font at path as rows of bytes."""
    font = TTFont(path)
    dot = (font["hhea"].ascent - font["hhea"].descent) / height
    top = font["hhea"].ascent
    cmap = font.getBestCmap()
    out = bytearray()
    for byte in range(256):
        name = cmap.get(ord(cp437_character(byte)))
        if name is None:
            sys.exit(f"{path}: no glyph for byte {byte}")
        shapes = polygons(font, name)
        for row in range(height):
            bits = 0
            for column in range(8):
                centre = ((column + 0.5) * dot, top - (row + 0.5) * dot)
                if sum(winding(centre, shape) for shape in shapes) != 0:
                    bits |= 0x80 >> column
            out.append(bits)
    return bytes(out)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    data = glyph_rows(sys.argv[1], 16) + glyph_rows(sys.argv[2], 8)
    with open(sys.argv[3], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
