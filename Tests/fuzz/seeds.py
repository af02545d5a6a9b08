#!/usr/bin/env python3
"""Writes the seed inputs of the OLED fuzz target into corpus/ (see oled_fuzz.cpp for
the input format). The inputs libFuzzer keeps and the regression cases live beside
them; this script only (re)writes the seeds named here."""
import pathlib
import struct

PIXEL, FILL, LINE, RECT, POLY, CIRCLE, ARC, CURSOR, CHAR, STRING = range(10)
DISPLAY, INVERSE, GET_INVERSE, CONTRAST, UPDATE, INIT, COMMAND, DATA, CURSOR16 = range(10, 19)
WHITE, BLACK = 1, 0


def w16(v):
    return struct.pack("<H", v)


def string(font, color, text):
    return bytes([STRING, font, color, len(text)]) + text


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
    "seed-cursor-16-bit": bytes([CURSOR16]) + w16(65535) + w16(0) + string(0, WHITE, b"AB")
    + bytes([CURSOR16]) + w16(127) + w16(65530) + bytes([CHAR, 0x40, 1, WHITE, ord("i")])
    + bytes([CURSOR16]) + w16(65528) + w16(65528) + bytes([CHAR, 0x4F, 255, BLACK, ord("M")]),
}

if __name__ == "__main__":
    out = pathlib.Path(__file__).resolve().parent / "corpus"
    out.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
