#!/usr/bin/env python3
"""Generates bitmap fonts: the four built-in ones, and fonts of one's own by Unicode range.

The built-in fonts (Core/Src/OLED_fonts.cpp) are fitted from Terminus Font bitmap faces
to their cells. A glyph is cut into vertical zones (the marks above the capitals, the
capital or ascender zone, the x-height zone, the descender zone) and each zone is
stretched or squeezed to the target metrics by repeating or dropping whole rows, chosen
so that strokes keep their weight; the 16 x 26 font is widened the same way, by
columns. Glyphs that cannot be fitted that way, or that we draw differently, come from
the ASCII-art files in overrides/. Every glyph is checked against the ink conventions of
its font before anything is written.

A font of one's own (--font) takes the glyphs of any BDF or PCF font in the given
Unicode ranges as they are, with an index by code point (unicode_font.py).

Usage:
  fontgen.py [--output FILE] [--check] [--show FONT]      the built-in fonts
  fontgen.py --font FILE --name NAME --ranges RANGE... [--replacement CODE]
             (--output FILE.cpp [--check] | --show)         a font of one's own
--show prints ASCII art and writes nothing. The built-in fonts need pcf2bdf and the PCF
faces of xfonts-terminus (see README.md); fontgen exits with 77 when they are missing.
Exit status: 0 done, 1 a font that cannot be made (one line), 2 bad arguments.
"""

from __future__ import annotations

import argparse
import dataclasses
import pathlib
import shutil
import sys
import typing

import bdf
import unicode_font

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
DEFAULT_OUTPUT = REPO / "Core" / "Src" / "OLED_fonts.cpp"
PCF_DIR = pathlib.Path("/usr/share/fonts/X11/misc")
MISSING_INPUT = 77  # the exit status a test runner reads as "skipped"

FIRST_CODE = 32
LAST_CODE = 126
CODES = range(FIRST_CODE, LAST_CODE + 1)

SHORT_LOWER = "acemnorsuvwxz"
DESCENDERS = "gjpqy"
DOTTED = "ij"  # a blank row between dot and stem, or i reads as a short 1


@dataclasses.dataclass(frozen=True)
class Metrics:
    """Rows of a cell, counted from 0 at the top."""

    cap_top: int
    x_top: int
    baseline: int  # last row of a capital
    desc_bottom: int  # last row a descender may reach


@dataclasses.dataclass(frozen=True)
class FontLayout:
    name: str  # e.g. "7x10"
    width: int
    height: int
    source: str  # PCF face of xfonts-terminus
    source_metrics: Metrics
    metrics: Metrics
    digit_top: int
    # Source columns [first, last] map onto target columns [first, last].
    source_columns: tuple[int, int]
    columns: tuple[int, int]
    # The ink conventions, beyond the metrics above.
    ink_columns: tuple[int, int]  # for every glyph but the wide ones
    wide_glyphs: str  # may use any column
    full_width_glyphs: str  # reach the first and the last column, so neighbours touch
    ink_rows: tuple[int, int]  # for every glyph
    row0_glyphs: str | None  # the glyphs that use row 0, and the only ones (None: any may)
    q_tail_bottom: int  # last row the tail of Q may reach


TERMINUS_12 = Metrics(cap_top=2, x_top=4, baseline=9, desc_bottom=11)
TERMINUS_22 = Metrics(cap_top=3, x_top=7, baseline=16, desc_bottom=20)
TERMINUS_28 = Metrics(cap_top=4, x_top=9, baseline=21, desc_bottom=26)

FONTS = [
    # 5 x 7 glyphs: no descender rows, so descenders fold up (drawn in overrides/).
    FontLayout("6x8", 6, 8, source="ter-u12n", source_metrics=TERMINUS_12,
             metrics=Metrics(cap_top=0, x_top=2, baseline=6, desc_bottom=6), digit_top=0,
             source_columns=(0, 4), columns=(0, 4), ink_columns=(0, 4), wide_glyphs="",
             full_width_glyphs="", ink_rows=(0, 6), row0_glyphs=None, q_tail_bottom=6),
    FontLayout("7x10", 7, 10, source="ter-u12n", source_metrics=TERMINUS_12,
             metrics=Metrics(cap_top=0, x_top=2, baseline=7, desc_bottom=9), digit_top=0,
             source_columns=(0, 4), columns=(1, 5), ink_columns=(1, 5), wide_glyphs="_j",
             full_width_glyphs="_", ink_rows=(0, 9), row0_glyphs=None, q_tail_bottom=8),
    FontLayout("11x18", 11, 18, source="ter-u22b", source_metrics=TERMINUS_22,
             metrics=Metrics(cap_top=1, x_top=5, baseline=14, desc_bottom=17), digit_top=1,
             source_columns=(0, 9), columns=(0, 9), ink_columns=(0, 9), wide_glyphs="_",
             full_width_glyphs="_", ink_rows=(0, 17), row0_glyphs="()[]{}|j", q_tail_bottom=14),
    # Widened by two columns; the digits stand taller than the capitals. The wide
    # glyphs fill all 16 columns, the others leave the outer two blank.
    FontLayout("16x26", 16, 26, source="ter-u28b", source_metrics=TERMINUS_28,
             metrics=Metrics(cap_top=3, x_top=6, baseline=20, desc_bottom=25), digit_top=0,
             source_columns=(1, 11), columns=(1, 13), ink_columns=(1, 14), wide_glyphs="MWmw_",
             full_width_glyphs="MWmw_", ink_rows=(0, 25), row0_glyphs=None, q_tail_bottom=24),
]


class FitError(Exception):
    pass


# ---- source faces -------------------------------------------------------------------

@dataclasses.dataclass
class SourceFace:
    copyright: str
    glyphs: dict[int, list[list[bool]]]  # code -> rows of the whole cell


def load_face(name: str) -> SourceFace:
    pcf = PCF_DIR / f"{name}_iso-8859-1.pcf.gz"
    if not pcf.exists() or shutil.which("pcf2bdf") is None:
        print(f"fontgen: needs {pcf} and pcf2bdf; install xfonts-terminus and pcf2bdf (see README.md)",
              file=sys.stderr)
        sys.exit(MISSING_INPUT)
    try:
        font = bdf.load(pcf)
    except bdf.FontError as err:
        print(f"fontgen: {pcf}: {err}", file=sys.stderr)
        sys.exit(1)
    return whole_cells(font)


def whole_cells(font: bdf.Font) -> SourceFace:
    """Each glyph placed in the font's bounding box, its baseline at the font's ascent."""
    cell_w, cell_h = font.bounding_box[:2]
    glyphs: dict[int, list[list[bool]]] = {}
    for glyph in font.glyphs:
        w, h, x_off, y_off = glyph.bbx
        cell = [[False] * cell_w for _ in range(cell_h)]
        top = font.ascent - (y_off + h)
        for i, row in enumerate(glyph.rows):
            for j, on in enumerate(row):
                if on:
                    cell[top + i][x_off + j] = True
        glyphs[glyph.encoding] = cell
    return SourceFace(font.prop("COPYRIGHT"), glyphs)


# ---- fitting --------------------------------------------------------------------------

Grid = list[list[bool]]


def crossings(grid: Grid, i: int) -> int:
    """How many strokes repeating line i would thicken: its ink pixels that belong to
    a short run across the lines (a bar or a diagonal crossed, not a stem followed)."""
    count = 0
    for j, on in enumerate(grid[i]):
        if not on:
            continue
        first = i
        while first > 0 and grid[first - 1][j]:
            first -= 1
        last = i
        while last + 1 < len(grid) and grid[last + 1][j]:
            last += 1
        count += last - first + 1 <= 3
    return count


def resize_lines(grid: Grid, n: int) -> Grid:
    """Stretches or squeezes a glyph part to n lines (rows; columns when transposed)
    so that strokes keep their weight: lines are repeated where that thickens the
    fewest strokes, half of them in each half so symmetric shapes stay symmetric, and
    dropped from runs of identical lines (or blank lines at an end)."""
    grid = [list(line) for line in grid]
    extra = n - len(grid)
    if extra > 0:
        if not grid:
            raise FitError("nothing to stretch")
        middle = (len(grid) - 1) / 2
        halves = [(int(middle) + 1, len(grid) - 1), (0, int(middle))]  # the far half first
        for (lo, hi), share in zip(halves, [extra - extra // 2, extra // 2]):
            for _ in range(share):
                i = min(range(lo, hi + 1), key=lambda k: (crossings(grid, k), abs(k - middle)))
                grid.insert(i, list(grid[i]))
                hi += 1
    while len(grid) > n:
        last = len(grid) - 1
        middle = last / 2

        def run_length(k: int) -> int:
            a = b = k
            while a > 0 and grid[a - 1] == grid[k]:
                a -= 1
            while b < last and grid[b + 1] == grid[k]:
                b += 1
            return b - a + 1

        candidates = [k for k in range(len(grid))
                      if run_length(k) >= 2 or (k in (0, last) and not any(grid[k]))]
        if not candidates:
            raise FitError("no repeated line to drop")
        i = min(candidates, key=lambda k: (crossings(grid, k), -run_length(k), abs(k - middle)))
        del grid[i]
    return grid


def transpose(grid: Grid) -> Grid:
    return [list(col) for col in zip(*grid)] if grid else []


def glyph_class(ch: str) -> str:
    if ch.isupper():
        return "capital"
    if ch.isdigit():
        return "digit"
    if ch.islower():
        return "lower"
    return "other"


def fit_rows(layout: FontLayout, ch: str, cell: list[list[bool]]) -> list[list[bool]]:
    src, dst = layout.source_metrics, layout.metrics
    rows = cell
    blank = [False] * len(cell[0])
    if any(any(r) for r in rows[src.desc_bottom + 1:]):
        raise FitError("ink below the source's descender zone")

    top = dst.cap_top if glyph_class(ch) != "digit" else layout.digit_top
    if glyph_class(ch) == "lower":
        zones = [(src.cap_top, src.x_top - 1, dst.cap_top, dst.x_top - 1),
                 (src.x_top, src.baseline, dst.x_top, dst.baseline)]
    else:
        zones = [(src.cap_top, src.baseline, top, dst.baseline)]
    zones.append((src.baseline + 1, src.desc_bottom, dst.baseline + 1, dst.desc_bottom))

    out = [blank] * layout.height
    # Marks above the capitals (accents, the dot of i) keep their distance to the top
    # of the glyph's main zone.
    placed = [(i - src.cap_top + zones[0][2], row) for i, row in enumerate(rows[:src.cap_top])]
    for s0, s1, d0, d1 in zones:
        part = rows[s0:s1 + 1]
        count = d1 - d0 + 1
        if count <= 0:
            if any(any(r) for r in part):
                raise FitError("ink in a zone the cell does not have")
            continue
        for k, row in enumerate(resize_lines(part, count)):
            placed.append((d0 + k, row))
    # Marks drawn above the capitals move down into the rows the glyph may use.
    inked_rows = [target for target, row in placed if any(row)]
    lift = max(0, allowed_rows(layout, ch)[0] - min(inked_rows)) if inked_rows else 0
    for target, row in placed:
        if not any(row):
            continue
        target += lift
        if not 0 <= target < layout.height:
            raise FitError("ink leaves the cell")
        if any(out[target]):
            raise FitError("moving a mark down overlaps the glyph")
        out[target] = row
    return [list(r) for r in out]


def fit_columns(layout: FontLayout, cell: list[list[bool]]) -> list[list[bool]]:
    s0, s1 = layout.source_columns
    d0, d1 = layout.columns
    extra = (d1 - d0) - (s1 - s0)
    if extra < 0:
        raise FitError("narrowing is not supported")
    if extra:
        columns = transpose(cell)
        columns[s0:s1 + 1] = resize_lines(columns[s0:s1 + 1], d1 - d0 + 1)
        cell = transpose(columns)
    shift = d0 - s0
    out = [[False] * layout.width for _ in cell]
    for i, row in enumerate(cell):
        for j, on in enumerate(row):
            if on:
                if not 0 <= j + shift < layout.width:
                    raise FitError("ink leaves the cell sideways")
                out[i][j + shift] = True
    return out


# ---- overrides ------------------------------------------------------------------------

def load_overrides(layout: FontLayout) -> dict[int, list[list[bool]]]:
    """Override files hold glyphs as ASCII art: a line 'glyph CODE CHAR' followed by
    one line per cell row, '#' for ink and '.' for background. '%' starts a comment."""
    path = HERE / "overrides" / f"{layout.name}.txt"
    glyphs: dict[int, list[list[bool]]] = {}
    if not path.exists():
        return glyphs
    code = None
    rows: list[list[bool]] = []

    def finish(line_no: int) -> None:
        if code is None:
            return
        if len(rows) != layout.height:
            sys.exit(f"{path}:{line_no}: glyph {code} has {len(rows)} rows, expected {layout.height}")
        glyphs[code] = rows

    for line_no, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.rstrip()
        if not line or line.startswith("%"):
            continue
        if line.startswith("glyph "):
            finish(line_no)
            code = int(line.split()[1])
            if code in glyphs or code not in CODES:
                sys.exit(f"{path}:{line_no}: bad or repeated glyph code {code}")
            rows = []
            continue
        if code is None or len(line) != layout.width or set(line) - {"#", "."}:
            sys.exit(f"{path}:{line_no}: expected a row of {layout.width} '#'/'.' characters")
        rows.append([c == "#" for c in line])
    finish(line_no + 1)
    return glyphs


# ---- conventions ------------------------------------------------------------------------

def allowed_rows(layout: FontLayout, ch: str) -> tuple[int, int]:
    m = layout.metrics
    kind = glyph_class(ch)
    if kind == "capital":
        return m.cap_top, layout.q_tail_bottom if ch == "Q" else m.baseline
    if kind == "digit":
        return layout.digit_top, m.baseline
    if ch in SHORT_LOWER:
        return m.x_top, m.baseline
    if ch in DESCENDERS:
        if ch != "j":
            return m.x_top, m.desc_bottom
        return (0 if layout.row0_glyphs and ch in layout.row0_glyphs else m.cap_top), m.desc_bottom
    if kind == "lower":
        return m.cap_top, m.baseline
    first, last = layout.ink_rows
    if layout.row0_glyphs is not None and ch not in layout.row0_glyphs:
        first = max(first, 1)
    return first, last


def check_conventions(layout: FontLayout, ch: str, cell: list[list[bool]]) -> str | None:
    ink = [(i, j) for i, row in enumerate(cell) for j, on in enumerate(row) if on]
    if ch == " ":
        return "the space must be blank" if ink else None
    if not ink:
        return "no ink"
    first_row, last_row = allowed_rows(layout, ch)
    if ch in layout.wide_glyphs:
        first_col, last_col = 0, layout.width - 1
    else:
        first_col, last_col = layout.ink_columns
    for i, j in ink:
        if not (first_row <= i <= last_row and first_col <= j <= last_col):
            return f"ink at row {i}, column {j} outside rows {first_row}-{last_row}, columns {first_col}-{last_col}"
    if layout.row0_glyphs and ch in layout.row0_glyphs and not any(cell[0]):
        return "no ink on row 0"
    if ch in layout.full_width_glyphs:
        columns = {j for _, j in ink}
        if 0 not in columns or layout.width - 1 not in columns:
            return f"does not reach both column 0 and column {layout.width - 1}"
    if ch in DOTTED:
        top, bottom = min(i for i, _ in ink), max(i for i, _ in ink)
        if all(any(cell[i]) for i in range(top, bottom + 1)):
            return "no blank row between dot and stem"
    return None


# ---- output -------------------------------------------------------------------------------

def row_word(row: list[bool]) -> int:
    return sum(1 << (15 - j) for j, on in enumerate(row) if on)


def build_font(layout: FontLayout, face: SourceFace) -> tuple[list[list[int]], list[str]]:
    overrides = load_overrides(layout)
    glyphs: list[list[int]] = []
    problems: list[str] = []
    for code in CODES:
        ch = chr(code)
        try:
            if code in overrides:
                cell = overrides[code]
            else:
                cell = fit_columns(layout, fit_rows(layout, ch, face.glyphs[code]))
        except FitError as err:
            problems.append(f"{layout.name} {code} {ch!r}: {err}; needs an override")
            glyphs.append([-1] * layout.height)
            continue
        problem = check_conventions(layout, ch, cell)
        if problem:
            problems.append(f"{layout.name} {code} {ch!r}: {problem}")
        glyphs.append([row_word(r) for r in cell])
    seen: dict[tuple, int] = {}
    for code, glyph in zip(CODES, glyphs):
        if glyph[0] < 0:
            continue
        if tuple(glyph) in seen:
            problems.append(f"{layout.name} {code} {chr(code)!r}: same as {chr(seen[tuple(glyph)])!r}")
        seen.setdefault(tuple(glyph), code)
    return glyphs, problems


def licence_block(faces: dict[str, SourceFace]) -> str:
    notices = sorted({f.copyright for f in faces.values()})
    ofl = (HERE / "OFL.txt").read_text().rstrip().splitlines()
    lines = [
        "The built-in fonts.",
        "",
        "Generated by Tools/fontgen/fontgen.py; do not edit by hand: change the generator",
        "or its overrides and run it again.",
        "",
        "The glyphs are derived from Terminus Font (" + ", ".join(sorted(faces)) + ", from Debian's",
        "xfonts-terminus), fitted to these cells and partly redrawn. They are a modified",
        "version of that font and are distributed under the same licence:",
        "",
        *notices,
        'with Reserved Font Name "Terminus Font".',
        "",
        *ofl,
    ]
    return "/* " + "\n".join((" * " + line).rstrip() for line in lines)[3:] + "\n */\n"


def emit(fonts: list[tuple[FontLayout, list[list[int]]]], faces: dict[str, SourceFace]) -> str:
    out = [licence_block(faces), '#include "OLED_fonts.h"\n']
    for layout, glyphs in fonts:
        table = f"Font{layout.name}"
        per_line = layout.height if layout.height <= 10 else (layout.height + 1) // 2
        out.append(f"\n#ifdef OLED_INCLUDE_FONT_{layout.name}\n")
        out.append(f"static const uint16_t {table}[95 * {layout.height}] = {{\n")
        for code, glyph in zip(CODES, glyphs):
            label = "space" if code == FIRST_CODE else repr(chr(code)).replace("*/", "* /")
            out.append(f"    /* {code} {label} */\n")
            for k in range(0, layout.height, per_line):
                words = ", ".join(f"0x{w:04X}" for w in glyph[k:k + per_line])
                out.append(f"    {words},\n")
        out.append("};\n")
        out.append(f"FontDef Font_{layout.name} = {{{layout.width}, {layout.height}, {table}}};\n")
        out.append("#endif\n")
    return "".join(out)


def show(layout: FontLayout, glyphs: list[list[int]]) -> None:
    per_line = 96 // (layout.width + 2)
    for first in range(0, len(glyphs), per_line):
        chunk = list(zip(CODES, glyphs))[first:first + per_line]
        print("  ".join(f"{code:<{layout.width}}" for code, _ in chunk))
        for i in range(layout.height):
            print("  ".join("?" * layout.width if glyph[i] < 0 else
                            "".join("#" if glyph[i] >> (15 - j) & 1 else "." for j in range(layout.width))
                            for _, glyph in chunk))
        print()


class Parser(argparse.ArgumentParser):
    """Bad arguments: one line, exit status 2 (--help has the usage)."""

    def error(self, message: str) -> typing.NoReturn:
        print(f"fontgen: {message} (fontgen.py --help)", file=sys.stderr)
        sys.exit(2)


def main() -> int:
    parser = Parser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", type=pathlib.Path,
                        help=f"the source to write (default {DEFAULT_OUTPUT.relative_to(REPO)}; with --font, "
                             "NAME.cpp, whose header NAME.h goes next to it)")
    parser.add_argument("--check", action="store_true", help="compare with the output file instead of writing it")
    parser.add_argument("--show", metavar="FONT", nargs="?", const="",
                        help="print the glyphs of one font (e.g. 7x10; with --font, no argument) as ASCII art "
                             "and write nothing")
    own = parser.add_argument_group("a font of one's own")
    own.add_argument("--font", type=pathlib.Path, metavar="FILE", help="a BDF or PCF font, either of them gzipped")
    own.add_argument("--name", help="the C name of the font, e.g. Font_Greek")
    own.add_argument("--ranges", nargs="+", metavar="RANGE",
                     help="the code points to take: U+0020-U+007E 0xA0-0xFF 8364 ... (commas separate them too)")
    own.add_argument("--replacement", metavar="CODE",
                     help="the glyph drawn for code points the font lacks (default U+FFFD, else the font's "
                          "default character, else a box)")
    args = parser.parse_args()
    if args.font is not None:
        return own_font(parser, args)
    for option in ("name", "ranges", "replacement"):
        if getattr(args, option) is not None:
            parser.error(f"--{option} goes with --font")
    if args.show == "" or (args.show is not None and args.show not in {layout.name for layout in FONTS}):
        parser.error(f"--show: no font {args.show!r} (fonts: {', '.join(layout.name for layout in FONTS)})")
    output = args.output or DEFAULT_OUTPUT

    faces = {name: load_face(name) for name in sorted({s.source for s in FONTS})}
    fonts = []
    problems: list[str] = []
    for layout in FONTS:
        glyphs, font_problems = build_font(layout, faces[layout.source])
        fonts.append((layout, glyphs))
        problems += font_problems
        if layout.name == args.show:
            show(layout, glyphs)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    if args.show is not None:
        return 0
    return write_or_check({output: emit(fonts, faces)}, args.check)


def own_font(parser: argparse.ArgumentParser, args: argparse.Namespace) -> int:
    if args.name is None or args.ranges is None:
        parser.error("--font needs --name and --ranges")
    if not unicode_font.IDENTIFIER.fullmatch(args.name):
        parser.error(f"--name: {args.name!r} is no C identifier")
    if args.show not in (None, ""):
        parser.error("--show takes no font name with --font")
    if args.show is None and args.output is None:
        parser.error("--font needs --output FILE.cpp or --show")
    if args.output is not None and args.output.suffix != ".cpp":
        parser.error(f"--output: {args.output} does not end in .cpp")
    try:
        ranges = unicode_font.parse_ranges(args.ranges)
        replacement = unicode_font.parse_code(args.replacement) if args.replacement is not None else None
    except unicode_font.RangeError as err:
        parser.error(str(err))

    try:
        font = unicode_font.build(args.name, args.font, ranges, replacement)
    except bdf.FontError as err:
        print(f"fontgen: {args.font}: {err}", file=sys.stderr)
        return 1
    for warning in font.warnings:
        print(f"fontgen: {args.font}: {warning}", file=sys.stderr)
    if args.show is not None:
        print(unicode_font.show(font))
        return 0
    return write_or_check({args.output: unicode_font.source(font),
                           args.output.with_suffix(".h"): unicode_font.header(font)}, args.check)


def write_or_check(files: dict[pathlib.Path, str], check: bool) -> int:
    if check:
        for path, text in files.items():
            try:
                current = path.read_text(encoding="utf-8")
            except OSError as err:
                print(f"fontgen: {path}: {err.strerror}", file=sys.stderr)
                return 1
            if current != text:
                print(f"fontgen: {path} differs from the generated font", file=sys.stderr)
                return 1
        return 0
    try:
        unicode_font.write_whole(files)
    except OSError as err:
        print(f"fontgen: {next(iter(files)).parent}: {err.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
