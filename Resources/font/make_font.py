#!/usr/bin/python3
"""Derives the updater's label font "Doved" from Debian's DejaVu Sans.

The glyphs are kept as they are; the font is cut down to Latin, punctuation and Arabic
(with the shaping tables Arabic needs) and renamed, as the DejaVu/Bitstream Vera licence
asks of derivatives. Run with Debian's Python (fontTools from python3-fonttools):

    /usr/bin/python3 Resources/font/make_font.py

The result, Doved.ttf beside this script, is committed so that the build needs no Python.
"""
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FAMILY = "Doved"
STYLE = "Regular"

UNICODE_RANGES = [
    (0x0020, 0x024F),  # Basic Latin to Latin Extended-B
    (0x02B0, 0x036F),  # spacing modifiers, combining marks
    (0x0600, 0x06FF),  # Arabic
    (0x0750, 0x077F),  # Arabic Supplement
    (0x2000, 0x206F),  # General Punctuation (includes the joiners and direction marks)
    (0x20A0, 0x20CF),  # currency symbols
    (0x2190, 0x2193),  # arrows
    (0x25CC, 0x25CC),  # dotted circle, shown under a lone combining mark
    (0xFB50, 0xFDFF),  # Arabic Presentation Forms-A
    (0xFE70, 0xFEFF),  # Arabic Presentation Forms-B
    (0xFFFD, 0xFFFD),  # replacement character
]


def renamed_names(source_version):
    return {
        1: FAMILY,
        2: STYLE,
        3: f"{FAMILY} {STYLE}; derived from DejaVu Sans {source_version}",
        4: FAMILY,
        6: FAMILY,
        16: FAMILY,
        17: STYLE,
    }


def main():
    out_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Doved.ttf")
    font = TTFont(SOURCE, recalcTimestamp=False)

    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = True
    options.drop_tables += ["MATH", "FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[u for lo, hi in UNICODE_RANGES for u in range(lo, hi + 1)])
    subsetter.subset(font)

    name_table = font["name"]
    version = name_table.getDebugName(5) or ""
    version = version.replace("Version ", "")
    for record in list(name_table.names):
        if record.nameID in (1, 2, 3, 4, 6, 16, 17):
            name_table.removeNames(nameID=record.nameID)
    for name_id, text in renamed_names(version).items():
        # Mac Roman (1, 0, 0) and Windows Unicode BMP US English (3, 1, 0x409), as in the source.
        name_table.setName(text, name_id, 1, 0, 0)
        name_table.setName(text, name_id, 3, 1, 0x409)

    for record in name_table.names:
        text = record.toUnicode()
        if "DejaVu" in text and record.nameID in (1, 2, 3, 4, 6, 16, 17) and record.nameID != 3:
            sys.exit(f"name {record.nameID} still names the source font: {text}")

    # Keep the file reproducible: the head table keeps the source's dates.
    font.save(out_path, reorderTables=True)
    print(f"wrote {out_path} ({os.path.getsize(out_path)} bytes)")


if __name__ == "__main__":
    main()
