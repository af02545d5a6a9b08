"""A font of one's own from any BDF or PCF font: the glyphs of chosen Unicode ranges,
indexed by code point, as the source of a UnicodeFontDef (Core/Inc/OLED_utf8.h).

Each glyph keeps its own advance as its cell width (one width for the whole font when
all are alike, else a table of widths) and the font's ascent and descent as its height.
The index is a table of ranges of consecutive code points, sorted, each with the number
of its first glyph. One glyph stands in for the code points the font lacks: U+FFFD,
else the font's default character, else a drawn box.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import re
import tempfile
import textwrap
import unicodedata

import bdf

MAX_WIDTH = 16  # a glyph row is one 16-bit word
MAX_HEIGHT = 64  # the tallest panel
MAX_CODE = 0x10FFFF
MAX_RANGE = 0xFFFF  # code points in one range entry (uint16_t Count)
MAX_GLYPHS = 0xFFFF  # glyph numbers are uint16_t
REPLACEMENT_CHARACTER = 0xFFFD
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
CODE = r"(?:[Uu]\+([0-9A-Fa-f]+)|0[xX]([0-9A-Fa-f]+)|([0-9]+))"
RANGE = re.compile(rf"{CODE}(?:-{CODE})?")


class RangeError(ValueError):
    pass


def parse_code(text: str) -> int:
    match = re.fullmatch(CODE, text)
    if not match:
        raise RangeError(f"bad code point {text!r} (U+20AC, 0x20AC or 8364)")
    return _code(match.groups())


def _code(groups: tuple) -> int:
    hex_u, hex_0x, decimal = groups
    value = int(hex_u or hex_0x, 16) if (hex_u or hex_0x) else int(decimal)
    if value > MAX_CODE:
        raise RangeError(f"U+{value:X} lies beyond U+10FFFF")
    return value


def parse_ranges(texts: list[str]) -> list[tuple[int, int]]:
    """Ranges as 'U+0020-U+007E', '0xA0-0xFF', '8364' ...; several in one argument may
    be separated by commas."""
    ranges = []
    for text in texts:
        for item in filter(None, re.split(r"[,\s]+", text)):
            match = RANGE.fullmatch(item)
            if not match:
                raise RangeError(f"bad range {item!r} (U+0020-U+007E, 0xA0-0xFF or a single code point)")
            first = _code(match.groups()[:3])
            last = _code(match.groups()[3:]) if match.group(4) or match.group(5) or match.group(6) else first
            if last < first:
                raise RangeError(f"bad range {item!r}: it ends before it starts")
            ranges.append((first, last))
    if not ranges:
        raise RangeError("no ranges")
    return ranges


def never_drawn(code: int) -> bool:
    """Unicode's control characters, which the writer refuses, and the surrogates, which
    UTF-8 never carries: never given a glyph."""
    return code < 0x20 or 0x7F <= code <= 0x9F or 0xD800 <= code <= 0xDFFF


@dataclasses.dataclass
class Glyph:
    code: int | None  # None for a drawn replacement box
    width: int
    rows: list[int]  # row words, bit 15 the leftmost column


@dataclasses.dataclass
class UnicodeFont:
    name: str
    source: str  # the input file's name
    font_name: str  # its FONT line, XLFD or otherwise
    notices: list[str]  # COPYRIGHT and NOTICE
    height: int
    glyphs: list[Glyph]  # the indexed ones in code order, then a replacement of its own
    ranges: list[tuple[int, int, int]]  # first code, count, first glyph
    replacement: int  # glyph number
    warnings: list[str]

    @property
    def widths(self) -> list[int] | None:
        widths = [g.width for g in self.glyphs]
        return None if len(set(widths)) == 1 else widths

    @property
    def width(self) -> int:
        return max(g.width for g in self.glyphs)


def cell_rows(font: bdf.Font, glyph: bdf.Glyph, height: int) -> tuple[list[int], int]:
    """The glyph's rows in its cell (advance wide, height tall, the baseline under the
    ascent's rows) and how many of its ink pixels fall outside the cell."""
    width = glyph.advance
    w, h, x_off, y_off = glyph.bbx
    top = font.ascent - (y_off + h)
    words = [0] * height
    outside = 0
    for i, row in enumerate(glyph.rows):
        for j, on in enumerate(row):
            if not on:
                continue
            y, x = top + i, x_off + j
            if 0 <= y < height and 0 <= x < width:
                words[y] |= 1 << (15 - x)
            else:
                outside += 1
    return words, outside


def box(width: int, height: int, ascent: int) -> list[int]:
    """A hollow box from the top row to the baseline, the right column left blank."""
    right = max(0, width - 2)
    top, bottom = min(1, height - 1), max(0, min(ascent, height) - 1)
    words = [0] * height
    for y in range(top, bottom + 1):
        if y in (top, bottom):
            words[y] = sum(1 << (15 - x) for x in range(right + 1))
        else:
            words[y] = (1 << 15) | (1 << (15 - right))
    return words


def build(name: str, path: pathlib.Path, ranges: list[tuple[int, int]], replacement: int | None) -> UnicodeFont:
    """The glyphs of the font at path that lie in the ranges; bdf.FontError for what
    cannot be built."""
    font = bdf.load(path)
    height = font.ascent + font.descent
    if not 1 <= height <= MAX_HEIGHT:
        raise bdf.FontError(f"cells of {height} rows (ascent {font.ascent} + descent {font.descent}); "
                            f"1 to {MAX_HEIGHT} fit a panel")
    warnings: list[str] = []

    by_code: dict[int, bdf.Glyph] = {}
    too_wide: list[int] = []
    for glyph in font.glyphs:
        code = font.code_point(glyph.encoding)
        if code is None or code in by_code:
            continue
        if not 1 <= glyph.advance <= MAX_WIDTH:
            too_wide.append(code)
            continue
        by_code[code] = glyph

    def wanted(code: int) -> bool:
        return not never_drawn(code) and any(first <= code <= last for first, last in ranges)

    codes = sorted(code for code in by_code if wanted(code))
    skipped = sorted(code for code in too_wide if wanted(code))
    if skipped:
        warnings.append(f"left out {len(skipped)} glyph(s) with no advance or wider than {MAX_WIDTH} columns: "
                        + _code_list(skipped))
    if not codes:
        raise bdf.FontError("no glyph of the font lies in the ranges")

    glyphs: list[Glyph] = []
    clipped: list[int] = []
    for code in codes:
        words, outside = cell_rows(font, by_code[code], height)
        if outside:
            clipped.append(code)
        glyphs.append(Glyph(code, by_code[code].advance, words))
    if clipped:
        warnings.append(f"cut the ink outside the cells of {len(clipped)} glyph(s): " + _code_list(clipped))

    index: list[tuple[int, int, int]] = []
    for number, code in enumerate(codes):
        if index and index[-1][0] + index[-1][1] == code and index[-1][1] < MAX_RANGE:
            first, count, first_glyph = index[-1]
            index[-1] = (first, count + 1, first_glyph)
        else:
            index.append((code, 1, number))

    replacement_glyph = _replacement(font, by_code, codes, glyphs, replacement, height)
    if len(glyphs) > MAX_GLYPHS:
        raise bdf.FontError(f"{len(glyphs)} glyphs; a font holds at most {MAX_GLYPHS}")
    notices = [font.prop(key) for key in ("COPYRIGHT", "NOTICE") if font.prop(key)]
    return UnicodeFont(name, path.name, font.name or font.prop("FAMILY_NAME"), notices, height, glyphs, index,
                       replacement_glyph, warnings)


def _replacement(font: bdf.Font, by_code: dict[int, bdf.Glyph], codes: list[int], glyphs: list[Glyph],
                 replacement: int | None, height: int) -> int:
    """The number of the glyph drawn for what the font lacks, appended when it is not
    one of the indexed glyphs."""
    if replacement is not None:
        if replacement not in by_code:
            raise bdf.FontError(f"no glyph for the replacement U+{replacement:04X}")
        candidates = [replacement]
    else:
        default = font.prop("DEFAULT_CHAR")
        default_code = font.code_point(int(default)) if re.fullmatch(r"-?[0-9]+", default) else None
        candidates = [code for code in (REPLACEMENT_CHARACTER, default_code) if code in by_code]
    for code in candidates:
        if code in codes:
            return codes.index(code)
        words, _ = cell_rows(font, by_code[code], height)
        glyphs.append(Glyph(code, by_code[code].advance, words))
        return len(glyphs) - 1
    widths = sorted(g.width for g in glyphs)
    width = widths[len(widths) // 2]
    glyphs.append(Glyph(None, width, box(width, height, font.ascent)))
    return len(glyphs) - 1


def _code_list(codes: list[int], shown: int = 8) -> str:
    listed = " ".join(f"U+{code:04X}" for code in codes[:shown])
    return listed + (f" and {len(codes) - shown} more" if len(codes) > shown else "")


# ---- output -------------------------------------------------------------------------

def _label(glyph: Glyph) -> str:
    if glyph.code is None:
        return "the replacement: a box"
    ch = chr(glyph.code)
    category = unicodedata.category(ch)
    shown = f" {ch}" if category[0] in "LNPS" and ch not in "\\" else ""
    return f"U+{glyph.code:04X}{shown}"


def _comment(lines: list[str]) -> str:
    text = "\n".join((" * " + line.replace("*/", "* /")).rstrip() for line in lines)
    return "/*" + text[2:] + "\n */\n"


def _description(font: UnicodeFont) -> list[str]:
    spans = ", ".join(f"U+{first:04X}" + (f"-U+{first + count - 1:04X}" if count > 1 else "")
                      for first, count, _ in font.ranges)
    return [f"{font.name}: {len(font.glyphs)} glyphs of {font.source} ({font.font_name}),",
            *textwrap.wrap(f"{font.height} rows high: {spans}.", 88)]


def source(font: UnicodeFont) -> str:
    lines = _description(font) + [
        "",
        "Generated by Tools/fontgen/fontgen.py; do not edit by hand: generate it again.",
    ]
    if font.notices:
        lines += ["", "The glyphs are the font's own, under its terms:", *font.notices]
    out = [_comment(lines), f'#include "{font.name}.h"\n\n']
    height = font.height
    per_line = height if height <= 10 else (height + 1) // 2
    out.append(f"static const uint16_t {font.name}_Glyphs[{len(font.glyphs)} * {height}] = {{\n")
    for number, glyph in enumerate(font.glyphs):
        out.append(f"    /* {number}: {_label(glyph)} */\n")
        for k in range(0, height, per_line):
            out.append("    " + ", ".join(f"0x{w:04X}" for w in glyph.rows[k:k + per_line]) + ",\n")
    out.append("};\n")
    widths = font.widths
    if widths is not None:
        out.append(f"\nstatic const uint8_t {font.name}_Widths[{len(widths)}] = {{\n")
        for k in range(0, len(widths), 16):
            out.append("    " + ", ".join(str(w) for w in widths[k:k + 16]) + ",\n")
        out.append("};\n")
    out.append("\n/* First code point, count, first glyph. */\n")
    out.append(f"static const UnicodeRange {font.name}_Ranges[{len(font.ranges)}] = {{\n")
    for first, count, first_glyph in font.ranges:
        out.append(f"    {{0x{first:04X}, {count}, {first_glyph}}},\n")
    out.append("};\n\n")
    widths_name = f"{font.name}_Widths" if widths is not None else "nullptr"
    out.append(f"const UnicodeFontDef {font.name} = {{{font.width}, {height}, {font.name}_Glyphs, {widths_name},\n"
               f"    {font.name}_Ranges, {len(font.ranges)}, {font.replacement}}};\n")
    return "".join(out)


def header(font: UnicodeFont) -> str:
    guard = f"{font.name.upper()}_H"
    return (_comment(_description(font) + ["", "Generated by Tools/fontgen/fontgen.py."]) +
            f"#ifndef {guard}\n#define {guard}\n\n#include \"OLED_utf8.h\"\n\n"
            f"extern const UnicodeFontDef {font.name};\n\n#endif\n")


def write_whole(files: dict[pathlib.Path, str]) -> None:
    """Every file under a temporary name first, then all renamed: whole or absent."""
    temporaries = []
    try:
        for path, text in files.items():
            handle, name = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
            temporaries.append((pathlib.Path(name), path))
            with os.fdopen(handle, "w", encoding="utf-8") as out:
                out.write(text)
            os.chmod(name, 0o666 & ~_umask())
        for temporary, path in temporaries:
            os.replace(temporary, path)
    finally:
        for temporary, _ in temporaries:
            temporary.unlink(missing_ok=True)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def show(font: UnicodeFont) -> str:
    """The glyphs as ASCII art, a row of them under their code points."""

    def column(glyph: Glyph) -> int:
        return max(glyph.width, 6)

    def picture_row(glyph: Glyph, i: int) -> str:
        return "".join("#" if glyph.rows[i] >> (15 - j) & 1 else "." for j in range(glyph.width))

    out = []
    per_line = max(1, 96 // (font.width + 2))
    for first in range(0, len(font.glyphs), per_line):
        chunk = font.glyphs[first:first + per_line]
        labels = ("box" if g.code is None else f"U+{g.code:04X}" for g in chunk)
        out.append("  ".join(f"{label:<{column(g)}}" for label, g in zip(labels, chunk)).rstrip())
        for i in range(font.height):
            out.append("  ".join(f"{picture_row(g, i):<{column(g)}}" for g in chunk).rstrip())
        out.append("")
    return "\n".join(out)
