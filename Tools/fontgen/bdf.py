"""Bitmap fonts read from BDF files, and from PCF files through pcf2bdf.

A BDF font (Glyph Bitmap Distribution Format 2.1) is text: properties, then one
STARTCHAR ... ENDCHAR block per glyph with its encoding, advance (DWIDTH), bounding box
(BBX) and bitmap rows in hexadecimal. PCF, the compiled form the X fonts of Debian ship
(gzipped), is turned into BDF by pcf2bdf.
"""

from __future__ import annotations

import codecs
import dataclasses
import gzip
import pathlib
import shutil
import subprocess

PCF_MAGIC = b"\x01fcp"
GZIP_MAGIC = b"\x1f\x8b"


class FontError(Exception):
    """A font that cannot be read: the message says where and why, in one line."""


@dataclasses.dataclass
class Glyph:
    encoding: int
    advance: int  # DWIDTH: how far the pen moves, in pixels
    bbx: tuple[int, int, int, int]  # width, height, x offset, y offset from the origin
    bitmap: list[str]  # the rows in hexadecimal, top row first

    @property
    def rows(self) -> list[list[bool]]:
        """The bitmap, bbx width columns a row; read when asked for: a large font's
        glyphs are mostly left out."""
        width = self.bbx[0]
        rows = []
        for hex_row in self.bitmap:
            try:
                bits = int(hex_row, 16)
            except ValueError:
                raise FontError(f"glyph {self.encoding}: bad bitmap row {hex_row!r}") from None
            row_bits = len(hex_row) * 4
            rows.append([bool(bits >> (row_bits - 1 - j) & 1) for j in range(width)])
        return rows


@dataclasses.dataclass
class Font:
    name: str  # the FONT line, an XLFD name in the X fonts
    properties: dict[str, str]  # quotes removed
    bounding_box: tuple[int, int, int, int]  # FONTBOUNDINGBOX
    glyphs: list[Glyph]

    def prop(self, key: str, default: str = "") -> str:
        return self.properties.get(key, default)

    @property
    def ascent(self) -> int:
        """Rows above the baseline (the baseline row is the ascent-th, counting from 0)."""
        if "FONT_ASCENT" in self.properties:
            return int(self.properties["FONT_ASCENT"])
        _, h, _, y = self.bounding_box
        return h + y

    @property
    def descent(self) -> int:
        if "FONT_DESCENT" in self.properties:
            return int(self.properties["FONT_DESCENT"])
        return -self.bounding_box[3]

    def code_point(self, encoding: int) -> int | None:
        """The Unicode code point of an encoding, or None where the character set has
        none. ISO 10646 fonts (and fonts that name no character set) are encoded in
        code points; the others through Python's codec of their character set."""
        if encoding < 0:
            return None
        codec = self._codec()
        if codec is None:
            return encoding
        if encoding > 0xFF:
            return None
        try:
            text = bytes([encoding]).decode(codec)
        except UnicodeDecodeError:
            return None
        return ord(text) if len(text) == 1 else None

    def _codec(self) -> str | None:
        registry = self.prop("CHARSET_REGISTRY").upper()
        encoding = self.prop("CHARSET_ENCODING")
        if registry in ("", "ISO10646"):
            return None
        for name in (f"{registry}-{encoding}", f"{registry}{encoding}", encoding):
            try:
                return codecs.lookup(name).name
            except LookupError:
                continue
        raise FontError(f"unknown character set {registry}-{encoding}")


def parse(text: str) -> Font:
    """The font of a BDF file's text; FontError names the line of a fault."""
    name = ""
    properties: dict[str, str] = {}
    bounding_box = (0, 0, 0, 0)
    font_advance = None
    glyphs: list[Glyph] = []
    glyph: dict | None = None
    bitmap: list[str] | None = None
    in_properties = False
    started = False
    for line_no, line in enumerate(text.splitlines(), 1):
        parts = line.split(maxsplit=1)
        if not parts:
            continue
        key, rest = parts[0], (parts[1].strip() if len(parts) > 1 else "")
        try:
            if not started:
                if key != "STARTFONT":
                    raise FontError("not a BDF font (no STARTFONT)")
                started = True
            elif bitmap is not None and key != "ENDCHAR":
                bitmap.append(key)
            elif in_properties:
                if key == "ENDPROPERTIES":
                    in_properties = False
                else:
                    properties[key] = rest[1:-1].replace('""', '"') if rest.startswith('"') else rest
            elif key == "FONT":
                name = rest
            elif key == "STARTPROPERTIES":
                in_properties = True
            elif key == "FONTBOUNDINGBOX":
                bounding_box = _ints(rest, 4)
            elif key == "DWIDTH" and glyph is None:
                font_advance = _ints(rest, 2)[0]
            elif key == "STARTCHAR":
                glyph = {"encoding": -1, "advance": font_advance, "bbx": None}
            elif glyph is not None and key == "ENCODING":
                glyph["encoding"] = _ints(rest, 1, at_least=True)[0]
            elif glyph is not None and key == "DWIDTH":
                glyph["advance"] = _ints(rest, 2)[0]
            elif glyph is not None and key == "BBX":
                glyph["bbx"] = _ints(rest, 4)
            elif glyph is not None and key == "BITMAP":
                bitmap = []
            elif key == "ENDCHAR":
                if glyph is None or bitmap is None or glyph["bbx"] is None:
                    raise FontError("ENDCHAR without a glyph's BBX and BITMAP")
                glyphs.append(_glyph(glyph, bitmap))
                glyph, bitmap = None, None
        except (FontError, ValueError) as err:
            raise FontError(f"line {line_no}: {err}") from None
    if not started:
        raise FontError("not a BDF font (no STARTFONT)")
    if glyph is not None or in_properties:
        raise FontError("the file ends inside a glyph or the properties")
    return Font(name, properties, bounding_box, glyphs)


def _ints(text: str, count: int, at_least: bool = False) -> tuple[int, ...]:
    values = text.split()
    if len(values) < count or (len(values) > count and not at_least):
        raise FontError(f"expected {count} numbers, got {text!r}")
    return tuple(int(v) for v in values[:count])


def _glyph(fields: dict, bitmap: list[str]) -> Glyph:
    width, height, _, _ = fields["bbx"]
    if width < 0 or height < 0 or len(bitmap) != height:
        raise FontError(f"glyph {fields['encoding']}: BBX says {height} rows of {width}, the bitmap has {len(bitmap)}")
    if any(len(hex_row) * 4 < width for hex_row in bitmap):
        raise FontError(f"glyph {fields['encoding']}: a bitmap row shorter than its {width} columns")
    advance = fields["advance"] if fields["advance"] is not None else width
    return Glyph(fields["encoding"], advance, fields["bbx"], bitmap)


def load(path: pathlib.Path) -> Font:
    """A BDF or PCF font file, either of them gzipped."""
    try:
        data = path.read_bytes()
    except OSError as err:
        raise FontError(err.strerror or str(err)) from None
    if data[:2] == GZIP_MAGIC:
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError) as err:
            raise FontError(f"broken gzip data: {err}") from None
    if data[:4] == PCF_MAGIC:
        if shutil.which("pcf2bdf") is None:
            raise FontError("a PCF font needs pcf2bdf (apt-get install pcf2bdf)")
        result = subprocess.run(["pcf2bdf"], input=data, capture_output=True, check=False)
        if result.returncode != 0:
            raise FontError("pcf2bdf cannot read it")
        data = result.stdout
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    return parse(text)
