#!/usr/bin/env python3
"""Writes the seed inputs of the OLED fuzz target into corpus/ (see oled_fuzz.cpp for
the input format). The inputs libFuzzer keeps and the regression cases live beside
them; this script only (re)writes the seeds named here."""
import pathlib
import struct

PIXEL, FILL, LINE, RECT, POLY, CIRCLE, ARC, CURSOR, CHAR, STRING = range(10)
DISPLAY, INVERSE, GET_INVERSE, CONTRAST, UPDATE, INIT, COMMAND, DATA, CURSOR16 = range(10, 19)
CODE_POINT, UTF8 = range(19, 21)
WHITE, BLACK = 1, 0


def w16(v):
    return struct.pack("<H", v)


def string(font, color, text):
    return bytes([STRING, font, color, len(text)]) + text


def w24(v):
    return struct.pack("<I", v)[:3]


def ufont(height, first, ranges, seed, replacement, width=None):
    """A font indexed by code point: ranges as (count, gap to the next); one width for
    all glyphs, or one each when width is None."""
    shape = (len(ranges) - 1) | (0 if width is None else 8 | (width - 1) << 4)
    counts_and_gaps = b"".join(bytes([count - 1, gap]) for count, gap in ranges)
    return bytes([height, shape]) + w24(first) + counts_and_gaps + w16(seed) + bytes([replacement])


# ASCII, Latin-1 and a run of Greek, proportional: the font of the UTF-8 seeds.
LATIN_GREEK = ufont(12, 0x20, [(95, 33), (96, 0), (80, 0)], seed=7, replacement=5)


def utf8(font, color, text):
    return bytes([UTF8]) + font + bytes([color, len(text)]) + text


SEEDS = {
    # Every operation once, in the demo's ranges.
    "seed-every-operation": bytes([INIT, PIXEL, 5, 9, WHITE, FILL, WHITE, FILL, 2,
                                   LINE, 0, 0, 4, 1, WHITE, RECT, 1, 1, 127, 63, WHITE,
                                   POLY, 0]) + w16(5) + bytes([WHITE, 5, 63, 11, 43, 20, 63, 51, 83, 20, 63, 11])
    + bytes([CIRCLE, 50, 30, 5, WHITE, ARC, 63, 31, 20]) + w16(5) + w16(275) + bytes([WHITE,
            CURSOR, 121, 0, CHAR, 1, WHITE, ord("A"), CHAR, 1, WHITE, ord("B")])
    + string(2, WHITE, b"Morvane") + bytes([DISPLAY, 1, DISPLAY, 2, INVERSE, 1, GET_INVERSE,
                                             INVERSE, 7, GET_INVERSE, CONTRAST, 0, UPDATE,
                                             COMMAND, 0xAF, DATA]) + w16(4) + b"\x01\x02\x03\x04",
    # The longest arc: start 0, sweep 65535, 6553 chords, largest radius.
    "seed-arc-full-sweep": bytes([ARC, 63, 31, 255]) + w16(0) + w16(65535) + bytes([WHITE, UPDATE]),
    # Arcs that draw nothing, and one far past a full turn.
    "seed-arc-no-segments": bytes([ARC, 63, 31, 20]) + w16(100) + w16(100) + bytes([WHITE])
    + bytes([ARC, 63, 31, 20]) + w16(0) + w16(9) + bytes([WHITE])
    + bytes([ARC, 0, 0, 200]) + w16(300) + w16(570) + bytes([BLACK]),
    # A null polyline with the largest size, then 65535 vertices (65534 short segments).
    "seed-polyline-largest": bytes([POLY, 1]) + w16(65535) + bytes([WHITE, 0])
    + bytes([POLY, 0]) + w16(65535) + bytes([WHITE, 2, 0, 0, 1, 1]),
    # Circles of the largest radius at the panel's corners, and centres off the panel.
    "seed-circles-large": bytes([CIRCLE, 0, 0, 255, WHITE, CIRCLE, 127, 63, 255, WHITE,
                                 CIRCLE, 63, 31, 129, BLACK, CIRCLE, 128, 10, 5, WHITE, CIRCLE, 10, 64, 5, WHITE]),
    # Lines between the byte extremes.
    "seed-lines-extreme": bytes([LINE, 0, 0, 255, 255, WHITE, LINE, 255, 0, 0, 255, WHITE,
                                 LINE, 120, 10, 135, 10, WHITE, RECT, 255, 255, 0, 0, 3]),
    # Text: every byte value in a string, a long line of characters that runs off the
    # right edge, the cursor at the far corner, a 16-wide 255-high font.
    "seed-text-every-byte": bytes([CURSOR, 0, 0]) + string(0, WHITE, bytes(range(1, 256))),
    "seed-text-long-line": bytes([CURSOR, 0, 56]) + string(0, BLACK, b"W" * 255)
    + bytes([CURSOR, 255, 255, CHAR, 3, WHITE, ord("~")])
    + bytes([CURSOR, 0, 0, CHAR, 0xFF, 0xFF, WHITE, ord("x"), CHAR, 0x4F, 64, WHITE, ord(" ")]),
    # The cursor far out in the 16-bit range, by the record itself.
    # UTF-8: well-formed sequences of every length; truncated, overlong, surrogate and
    # too-large ones; stray continuation bytes; a sequence cut by the end of the input.
    "seed-utf8-sequences": bytes([CURSOR, 0, 0])
    + utf8(LATIN_GREEK, WHITE, "Aé€𝄞 Ωλ".encode())
    + bytes([CURSOR, 0, 16])
    + utf8(LATIN_GREEK, BLACK, b"\xC3\xE2\x82A\xF0\x9D\x84B\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80"
           b"\x80\xBF\xFE\xFFC")
    + bytes([CURSOR, 0, 32]) + utf8(LATIN_GREEK, WHITE, b"ok\nnot drawn")
    + bytes([CURSOR, 0, 48, UTF8]) + LATIN_GREEK + bytes([WHITE, 4]) + b"\xF0\x9D",
    # Code points one at a time: a control, a surrogate, the last and past the last,
    # and a line of wide glyphs off the right edge, one width for all.
    "seed-utf8-code-points": bytes([CURSOR, 120, 0, CODE_POINT]) + LATIN_GREEK + bytes([WHITE]) + w24(0x3BB)
    + bytes([CODE_POINT]) + LATIN_GREEK + bytes([WHITE]) + w24(0x0A)
    + bytes([CODE_POINT]) + LATIN_GREEK + bytes([WHITE]) + w24(0xD800)
    + bytes([CODE_POINT]) + LATIN_GREEK + bytes([BLACK]) + w24(0x10FFFF)
    + bytes([CODE_POINT]) + LATIN_GREEK + bytes([WHITE]) + w24(0xFFFFFF)
    + bytes([CURSOR, 0, 50]) + utf8(ufont(14, 0x10000, [(200, 0)], seed=3, replacement=0, width=16), WHITE,
                                     "𐀀𐀁𐀂𐀃𐀄𐀅𐀆𐀇𐀈𐀉".encode()),
    "seed-cursor-16-bit": bytes([CURSOR16]) + w16(65535) + w16(0) + string(0, WHITE, b"AB")
    + bytes([CURSOR16]) + w16(127) + w16(65530) + bytes([CHAR, 0x40, 1, WHITE, ord("i")])
    + bytes([CURSOR16]) + w16(65528) + w16(65528) + bytes([CHAR, 0x4F, 255, BLACK, ord("M")]),
}

if __name__ == "__main__":
    out = pathlib.Path(__file__).resolve().parent / "corpus"
    out.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
