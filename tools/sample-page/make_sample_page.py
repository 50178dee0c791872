#!/usr/bin/python3
"""Makes samples/page.png, the page that tools/run.sh reads.

A few lines of plain English set in Liberation Serif at 12 pt on a page
rendered at 200 dpi (the resolution the engine assumes), saved as a 1-bit
PNG. Run it again after changing the text; the PNG is committed so that
the run needs no fonts.
"""

import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.normpath(os.path.join(HERE, "..", "..", "samples", "page.png"))
FONT = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"

DPI = 200
POINTS = 12
LINES = [
    "The quick brown fox jumps over the lazy dog.",
    "A reading machine takes a printed page and",
    "reads its text aloud, line by line, word by word.",
    "Pack my box with five dozen liquor jugs.",
]


def main():
    size = round(POINTS * DPI / 72)
    font = ImageFont.truetype(FONT, size)
    margin = DPI // 2
    line_step = round(size * 1.5)
    width = max(font.getbbox(line)[2] for line in LINES) + 2 * margin
    height = line_step * len(LINES) + 2 * margin
    page = Image.new("L", (width, height), 255)
    draw = ImageDraw.Draw(page)
    for i, line in enumerate(LINES):
        draw.text((margin, margin + i * line_step), line, font=font, fill=0)
    page.point(lambda v: 255 if v >= 128 else 0).convert("1").save(OUTPUT, dpi=(DPI, DPI), optimize=True)


if __name__ == "__main__":
    main()
