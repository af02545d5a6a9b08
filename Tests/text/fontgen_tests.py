#!/usr/bin/env python3
"""Fonts of one's own from Tools/fontgen: the ranges it takes, the index and the
replacement glyph it makes from the BDF fixture fixtures/tiny.bdf and variants of it,
the fonts it reads, and its command line."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
FONTGEN_DIR = HERE.parent.parent / "Tools" / "fontgen"
sys.path.insert(0, str(FONTGEN_DIR))

import bdf  # noqa: E402
import unicode_font  # noqa: E402

TINY = HERE / "fixtures" / "tiny.bdf"
TERMINUS_UNICODE = pathlib.Path("/usr/share/fonts/X11/misc/ter-u12n_unicode.pcf.gz")
# The fixture's glyphs by code point, all of them.
EVERYTHING = [(0, 0x10FFFF)]


class FontFiles:
    """Variants of the fixture, written to a scratch folder."""

    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="fontgen-tests-"))

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def variant(self, *replacements: tuple[str, str]) -> pathlib.Path:
        text = TINY.read_text()
        for old, new in replacements:
            self.assertIn(old, text)
            text = text.replace(old, new)
        path = self.scratch / "variant.bdf"
        path.write_text(text)
        return path


class Ranges(unittest.TestCase):
    def test_the_forms_a_range_takes(self):
        cases = [
            (["U+0020-U+007E"], [(0x20, 0x7E)]),
            (["0xA0-0xff", "8364"], [(0xA0, 0xFF), (8364, 8364)]),
            (["u+41,U+42-U+43  0x10FFFF"], [(0x41, 0x41), (0x42, 0x43), (0x10FFFF, 0x10FFFF)]),
        ]
        for texts, ranges in cases:
            with self.subTest(texts):
                self.assertEqual(unicode_font.parse_ranges(texts), ranges)

    def test_what_is_no_range(self):
        for text in ["", "U+", "A-B", "U+7E-U+20", "U+110000", "0x20-", "20--30", "U+20-0x", "-5"]:
            with self.subTest(text), self.assertRaises(unicode_font.RangeError):
                unicode_font.parse_ranges([text])


class Index(FontFiles, unittest.TestCase):
    def test_ranges_follow_the_glyphs_the_font_has(self):
        font = unicode_font.build("Font_Tiny", TINY, [(0x20, 0x7F), (0x3A0, 0x3AF)], None)
        # LF is a control (and outside the ranges), U+0301 outside them.
        self.assertEqual(font.ranges, [(0x3F, 1, 0), (0x41, 2, 1), (0x5F, 1, 3), (0x7C, 1, 4), (0x3A9, 1, 5)])
        self.assertEqual([g.code for g in font.glyphs], [0x3F, 0x41, 0x42, 0x5F, 0x7C, 0x3A9])
        self.assertEqual(font.replacement, 0)

    def test_what_is_left_out_or_cut_is_said(self):
        font = unicode_font.build("Font_Tiny", TINY, EVERYTHING, None)
        self.assertNotIn(0x0A, [g.code for g in font.glyphs], "a control is never drawn")
        self.assertEqual(font.warnings, [
            "left out 2 glyph(s) with no advance or wider than 16 columns: U+0301 U+2500",
            "cut the ink outside the cells of 1 glyph(s): U+005F",
        ])

    def test_a_run_of_codes_is_one_range(self):
        # The fixture's glyphs moved onto consecutive code points U+0041.. (A, B, C, ...).
        encodings = iter(range(0x41, 0x41 + 12))
        path = self.scratch / "run.bdf"
        path.write_text(re.sub(r"ENCODING \d+", lambda _: f"ENCODING {next(encodings)}", TINY.read_text()))
        font = unicode_font.build("Font_Run", path, EVERYTHING, unicode_font.parse_code("U+0042"))
        # U+0041..U+004C less the mark (U+0048) and the rule (U+004B), which are left out.
        self.assertEqual(font.ranges, [(0x41, 7, 0), (0x49, 2, 7), (0x4C, 1, 9)])

    def test_one_width_for_all_needs_no_table(self):
        self.assertIsNone(unicode_font.build("F", TINY, [(0x41, 0x42)], None).widths)
        self.assertEqual(unicode_font.build("F", TINY, [(0x41, 0x42), (0x20AC, 0x20AC)], None).widths, [5, 5, 7, 5])


class Replacement(FontFiles, unittest.TestCase):
    def replacement(self, path=TINY, ranges=((0x41, 0x42),), code=None):
        font = unicode_font.build("F", path, list(ranges), code)
        glyph = font.glyphs[font.replacement]
        indexed = any(first <= font.replacement < first + count for _, count, first in font.ranges)
        return glyph.code, indexed

    def test_the_default_character_outside_the_ranges_comes_after_them(self):
        self.assertEqual(self.replacement(), (0x3F, False))

    def test_the_default_character_in_the_ranges_is_its_own_glyph(self):
        self.assertEqual(self.replacement(ranges=[(0x3F, 0x42)]), (0x3F, True))

    def test_u_fffd_comes_before_the_default_character(self):
        path = self.variant(("ENCODING 9608\n", "ENCODING 65533\n"))
        self.assertEqual(self.replacement(path), (0xFFFD, False))

    def test_the_one_asked_for(self):
        self.assertEqual(self.replacement(code=0x20AC), (0x20AC, False))
        with self.assertRaisesRegex(bdf.FontError, "no glyph for the replacement U\\+2603"):
            self.replacement(code=0x2603)

    def test_a_box_where_the_font_has_none(self):
        font = unicode_font.build("F", self.variant(("DEFAULT_CHAR 63\n", "")), [(0x41, 0x42)], None)
        box = font.glyphs[font.replacement]
        self.assertIsNone(box.code)
        # From the row below the top to the baseline, the last column blank.
        self.assertEqual(unicode_font.show(font).splitlines()[1:9], [
            ".##..   ###..   .....",
            "#..#.   #..#.   ####.",
            "#..#.   ###..   #..#.",
            "####.   #..#.   #..#.",
            "#..#.   #..#.   #..#.",
            "#..#.   ###..   ####.",
            ".....   .....   .....",
            ".....   .....   .....",
        ])


class Fonts(FontFiles, unittest.TestCase):
    def test_a_single_byte_character_set_is_read_in_code_points(self):
        # ISO 8859-7 has the capital omega at 0xD9.
        path = self.variant(('"ISO10646"', '"ISO8859"'), ('CHARSET_ENCODING "1"', 'CHARSET_ENCODING "7"'),
                            ("ENCODING 937\n", "ENCODING 217\n"))
        font = unicode_font.build("F", path, [(0x3A9, 0x3A9)], None)
        self.assertEqual([g.code for g in font.glyphs][:1], [0x3A9])

    def test_faults_of_a_font_file_name_their_line(self):
        cases = [
            (("BBX 5 6 0 0\nBITMAP\n60", "BBX 5 7 0 0\nBITMAP\n60"), "line 5.*: glyph 63: BBX says 7 rows"),
            (("STARTFONT 2.1\n", "STARTFONT 2.1\nFONTBOUNDINGBOX 17 x\n"), "line 2: expected 4 numbers"),
            (("FONT_ASCENT 6", "FONT_ASCENT 70"), "cells of 72 rows"),
            (('CHARSET_REGISTRY "ISO10646"', 'CHARSET_REGISTRY "NOSUCH"'), "unknown character set NOSUCH-1"),
            (("STARTFONT 2.1", "STARTFONNT 2.1"), "not a BDF font"),
            (("ENDCHAR\nENDFONT", "ENDFONT"), "ends inside a glyph"),
        ]
        for replacement, message in cases:
            with self.subTest(message), self.assertRaisesRegex(bdf.FontError, message):
                unicode_font.build("F", self.variant(replacement), EVERYTHING, None)

    def test_nothing_in_the_ranges_is_a_fault(self):
        with self.assertRaisesRegex(bdf.FontError, "no glyph of the font lies in the ranges"):
            unicode_font.build("F", TINY, [(0x0A, 0x0A), (0x4E00, 0x9FFF)], None)

    @unittest.skipUnless(TERMINUS_UNICODE.exists() and shutil.which("pcf2bdf"), "needs xfonts-terminus and pcf2bdf")
    def test_a_gzipped_pcf_font_through_pcf2bdf(self):
        font = unicode_font.build("F", TERMINUS_UNICODE, [(0x391, 0x3A9)], None)
        self.assertEqual((font.height, font.width, font.widths), (12, 6, None))
        self.assertEqual(font.ranges, [(0x391, 17, 0), (0x3A3, 7, 17)], "U+03A2 is unassigned")


class CommandLine(FontFiles, unittest.TestCase):
    def fontgen(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, str(FONTGEN_DIR / "fontgen.py"), *args], capture_output=True,
                              text=True, check=False)

    def own_font(self, *extra: str) -> subprocess.CompletedProcess:
        return self.fontgen("--font", str(TINY), "--name", "Font_Tiny", "--ranges", "U+0041-U+0042", *extra)

    def test_writes_the_source_and_its_header_whole(self):
        output = self.scratch / "Font_Tiny.cpp"
        result = self.own_font("--output", str(output))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        self.assertEqual(sorted(p.name for p in self.scratch.iterdir()), ["Font_Tiny.cpp", "Font_Tiny.h"])
        self.assertIn("const UnicodeFontDef Font_Tiny = {5, 8, Font_Tiny_Glyphs, nullptr,", output.read_text())
        self.assertIn("extern const UnicodeFontDef Font_Tiny;", (self.scratch / "Font_Tiny.h").read_text())
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(output.stat().st_mode & 0o777, 0o666 & ~umask)

        self.assertEqual(self.own_font("--output", str(output), "--check").returncode, 0)
        output.write_text(output.read_text() + "\n")
        self.assertEqual(self.own_font("--output", str(output), "--check").returncode, 1)

    def test_bad_arguments_exit_2_with_one_line(self):
        cases = [
            ("--font", str(TINY), "--name", "Font_Tiny", "--ranges", "U+7E-U+20", "--show"),
            ("--font", str(TINY), "--name", "2fonts", "--ranges", "U+41", "--show"),
            ("--font", str(TINY), "--name", "Font_Tiny", "--show"),
            ("--font", str(TINY), "--name", "Font_Tiny", "--ranges", "U+41"),
            ("--font", str(TINY), "--name", "Font_Tiny", "--ranges", "U+41", "--output", "font.c"),
            ("--font", str(TINY), "--name", "Font_Tiny", "--ranges", "U+41", "--replacement", "x", "--show"),
            ("--ranges", "U+41"),
            ("--show",),
        ]
        for args in cases:
            with self.subTest(args):
                result = self.fontgen(*args)
                self.assertEqual((result.returncode, result.stdout), (2, ""))
                self.assertRegex(result.stderr, r"\Afontgen: [^\n]+\n\Z")

    def test_a_font_that_cannot_be_made_exits_1_with_one_line_and_writes_nothing(self):
        output = self.scratch / "Font_Tiny.cpp"
        cases = [
            ("--font", str(self.scratch / "none.bdf"), "--ranges", "U+41"),
            ("--font", str(TINY), "--ranges", "U+4E00-U+9FFF"),
        ]
        for args in cases:
            with self.subTest(args):
                result = self.fontgen(*args, "--name", "Font_Tiny", "--output", str(output))
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertRegex(result.stderr, r"\Afontgen: [^\n]+\n\Z")
                self.assertEqual(list(self.scratch.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
