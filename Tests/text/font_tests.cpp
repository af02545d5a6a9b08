// The built-in fonts: table layout and the ink conventions of every glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "OLED_fonts.h"

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;

const std::string kShortLower = "acemnorsuvwxz";
const std::string kDescenders = "gjpqy";

struct Rows {
    int first, last;
};

// Where each font may put ink. Rows are inclusive, counted from the top of the cell.
struct Conventions {
    const char* name;
    FontDef font;
    int width, height;
    Rows ink_columns;         // for every glyph but the exceptions
    std::string wide_glyphs;  // may use any column
    std::string full_width;   // reach the first and the last column: neighbours touch
    Rows ink_rows;            // for every glyph
    std::string row0_glyphs;  // if not empty: these use row 0, and only these
    Rows capitals, digits, x_height;
    int q_tail_bottom;     // the tail of Q may reach below the capitals
    int descender_bottom;  // tails of g, j, p, q, y end on this row
};

const std::vector<Conventions>& fonts()
{
    static const std::vector<Conventions> all{
        {"6x8", Font_6x8, 6, 8, {0, 4}, "", "", {0, 6}, "", {0, 6}, {0, 6}, {2, 6}, 6, 6},
        {"7x10", Font_7x10, 7, 10, {1, 5}, "_j", "_", {0, 9}, "", {0, 7}, {0, 7}, {2, 7}, 8, 9},
        {"11x18", Font_11x18, 11, 18, {0, 9}, "_", "_", {0, 17}, "()[]{}|j", {1, 14}, {1, 14}, {5, 14}, 14, 17},
        {"16x26", Font_16x26, 16, 26, {1, 14}, "MWmw_", "MWmw_", {0, 25}, "", {3, 20}, {0, 20}, {6, 20}, 24, 25},
    };
    return all;
}

std::vector<uint16_t> glyph(const FontDef& font, int code)
{
    const uint16_t* first = font.data + (code - kFirstCode) * font.FontHeight;
    return {first, first + font.FontHeight};
}

bool ink(const std::vector<uint16_t>& g, int row, int col) { return (g[size_t(row)] >> (15 - col)) & 1U; }

// The rows a glyph's ink must lie in and, for letters and digits, the top and bottom
// rows it must reach, so that letters of a class line up.
struct Extent {
    Rows allowed;
    bool must_fill;
};

Extent extentOf(const Conventions& f, char ch)
{
    if (ch >= 'A' && ch <= 'Z') return {{f.capitals.first, ch == 'Q' ? f.q_tail_bottom : f.capitals.last}, ch != 'Q'};
    if (ch >= '0' && ch <= '9') return {f.digits, true};
    if (kShortLower.find(ch) != std::string::npos) return {f.x_height, true};
    if (ch == 'j')
        return {{f.row0_glyphs.find('j') != std::string::npos ? 0 : f.capitals.first, f.descender_bottom}, false};
    if (kDescenders.find(ch) != std::string::npos) return {{f.x_height.first, f.descender_bottom}, false};
    if (ch >= 'a' && ch <= 'z') return {{f.capitals.first, f.x_height.last}, false};
    return {f.ink_rows, false};
}

TEST(Fonts, DescriptorsGiveTheCellSizes)
{
    for (const auto& f : fonts()) {
        EXPECT_EQ(f.font.FontWidth, f.width) << f.name;
        EXPECT_EQ(f.font.FontHeight, f.height) << f.name;
    }
}

// Each table is declared with exactly 95 x FontHeight entries: a longer initializer does
// not compile, and a shorter one would leave the last glyphs blank, which the ink check
// below catches.
TEST(Fonts, EveryGlyphFollowsTheInkConventions)
{
    for (const auto& f : fonts()) {
        std::set<std::vector<uint16_t>> seen;
        const uint16_t unused_bits = uint16_t((1U << (16 - f.width)) - 1U);
        for (int code = kFirstCode; code <= kLastCode; ++code) {
            const char ch = char(code);
            const auto g = glyph(f.font, code);
            SCOPED_TRACE(std::string(f.name) + " glyph " + std::to_string(code) + " '" + ch + "'");
            EXPECT_TRUE(seen.insert(g).second) << "same as an earlier glyph";

            int top = f.height, bottom = -1, left = f.width, right = -1;
            std::vector<bool> inked_rows(size_t(f.height), false);
            for (int row = 0; row < f.height; ++row) {
                EXPECT_EQ(g[size_t(row)] & unused_bits, 0) << "row " << row << " uses bits beyond the width";
                for (int col = 0; col < f.width; ++col) {
                    if (!ink(g, row, col)) continue;
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                    left = std::min(left, col);
                    right = std::max(right, col);
                    inked_rows[size_t(row)] = true;
                    if (f.wide_glyphs.find(ch) == std::string::npos) {
                        EXPECT_GE(col, f.ink_columns.first) << "row " << row;
                        EXPECT_LE(col, f.ink_columns.last) << "row " << row;
                    }
                    EXPECT_GE(row, f.ink_rows.first);
                    EXPECT_LE(row, f.ink_rows.last);
                    if (row == 0 && !f.row0_glyphs.empty()) {
                        EXPECT_NE(f.row0_glyphs.find(ch), std::string::npos) << "ink on row 0";
                    }
                }
            }
            if (ch == ' ') {
                EXPECT_EQ(bottom, -1) << "the space must be blank";
                continue;
            }
            ASSERT_NE(bottom, -1) << "no ink";
            if (!f.row0_glyphs.empty() && f.row0_glyphs.find(ch) != std::string::npos) {
                EXPECT_EQ(top, 0) << "no ink on row 0";
            }
            if (f.full_width.find(ch) != std::string::npos) {
                EXPECT_EQ(left, 0) << "does not reach the first column";
                EXPECT_EQ(right, f.width - 1) << "does not reach the last column";
            }
            if (ch == 'i' || ch == 'j') {
                // Else the i reads as a short 1.
                EXPECT_NE(std::find(inked_rows.begin() + top, inked_rows.begin() + bottom, false),
                          inked_rows.begin() + bottom)
                    << "no blank row between dot and stem";
            }
            const Extent e = extentOf(f, ch);
            EXPECT_GE(top, e.allowed.first);
            EXPECT_LE(bottom, e.allowed.last);
            if (e.must_fill) {
                EXPECT_EQ(top, e.allowed.first) << "does not reach the top of its class";
                EXPECT_EQ(bottom, e.allowed.last) << "does not sit on the baseline";
            }
        }
    }
}

TEST(Fonts, DescendersReachTheBottomOfTheirZone)
{
    for (const auto& f : fonts()) {
        for (char ch : kDescenders) {
            const auto g = glyph(f.font, ch);
            int bottom = -1;
            for (int row = 0; row < f.height; ++row)
                if (g[size_t(row)] != 0) bottom = row;
            EXPECT_EQ(bottom, f.descender_bottom) << f.name << " '" << ch << "'";
        }
    }
}

TEST(Fonts, WideGlyphsAndTailsReachWhereTheCellAllows)
{
    // The underscore spans its cell, the hook of the 7 x 10 j reaches column 0, the
    // tail of the 7 x 10 and 16 x 26 Q reaches below the capitals, and the 16 x 26
    // digits stand taller than its capitals.
    EXPECT_EQ(glyph(Font_7x10, 'j')[8] & 0x8000, 0x8000);
    EXPECT_EQ(glyph(Font_11x18, '_')[16], 0xFFE0);
    EXPECT_NE(glyph(Font_7x10, 'Q')[8], 0);
    EXPECT_NE(glyph(Font_16x26, 'Q')[24], 0);
    for (char d = '0'; d <= '9'; ++d) EXPECT_NE(glyph(Font_16x26, d)[0], 0) << d;
}

TEST(Fonts, TellingGlyphsAreExact)
{
    struct Case {
        const char* name;
        FontDef font;
        int first_entry;  // (code - 32) x FontHeight
        std::vector<uint16_t> rows;
    };
    const std::vector<Case> cases{
        {"7x10 A", Font_7x10, 330, {0x1000, 0x2800, 0x2800, 0x2800, 0x2800, 0x7C00, 0x4400, 0x4400, 0x0000, 0x0000}},
        {"7x10 g", Font_7x10, 710, {0x0000, 0x0000, 0x3400, 0x4C00, 0x4400, 0x4400, 0x4C00, 0x3400, 0x0400, 0x7800}},
        {"6x8 A", Font_6x8, 264, {0x2000, 0x5000, 0x8800, 0x8800, 0xF800, 0x8800, 0x8800, 0x0000}},
        {"7x10 _", Font_7x10, 630, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE00}},
    };
    for (const auto& c : cases) {
        const std::vector<uint16_t> table_rows(c.font.data + c.first_entry,
                                               c.font.data + c.first_entry + c.font.FontHeight);
        EXPECT_EQ(table_rows, c.rows) << c.name;
    }
}

}  // namespace
