// Fuzz target of the OLED module: every drawing, text and settings operation, called
// with argument values decoded from the input, each call checked against a model of
// what it may change.
//
// The module is compiled into this translation unit so that the checks read its frame
// buffer and display record directly. After every call:
//   - the frame buffer equals the reference result (pixels, fills, lines, rectangles,
//     polylines, circles, arcs with their end points by the double-precision route,
//     characters and strings), and drawing in WHITE only set bits, in another colour
//     only cleared them. The references set one pixel at a time, so the module's direct
//     writes (spans, walks over the page buffer, glyph cells a page at a time) are
//     checked against the plain pixel-by-pixel route;
//   - the display record equals the model: the cursor moved only as the text rules
//     allow, the flags changed only through their operations;
//   - the bus saw exactly the transfers the operation sends, and drawing sent none;
//   - guard bytes beside the module's state are intact (AddressSanitizer also traps
//     any access outside a buffer, UndefinedBehaviorSanitizer any undefined arithmetic).
//
// Input format, read from the front; missing bytes read as 0:
//   one operation after another, each an opcode byte (taken modulo the number of
//   operations) followed by its arguments, 16-bit values little-endian:
//   0 pixel x y color            1 fill color
//   2 line x1 y1 x2 y2 color     3 rectangle x1 y1 x2 y2 color
//   4 polyline flags size16 color n vertex-bytes(2n): flags bit 0 passes a null array;
//     otherwise the array holds `size` vertices, the n given repeated over it
//   5 circle x y r color         6 arc x y r start16 sweep16 color
//   7 cursor x y                 8 char ch font color
//   9 string font color len bytes(len)
//  10 display switch            11 inverse switch      12 get inverse
//  13 contrast value            14 update screen       15 init
//  16 command byte              17 data len16 bytes(len)
//  18 cursor16 x16 y16: the record's cursor set directly, to any 16-bit value, which
//     the operations cannot reach (OLED_SetCursor takes bytes, a character is drawn
//     only where it fits): the text operations must refuse to draw from there
//  19 code-point char ufont color code24: a code point of 24 bits, any value
//  20 UTF-8 string ufont color len bytes(len): also its OLED_StringWidth
//   font: 0..3 the built-in fonts 6x8, 7x10, 11x18, 16x26; any other value a font of
//   width 1 + value % 16 and height = the next byte, over a table of random rows.
//   ufont: a font indexed by code point: height, shape (bits 0-2: ranges - 1, bit 3:
//   one width for all glyphs, bits 4-7: that width - 1), first code24, then per range
//   count - 1 and the gap to the next; a seed16 for the rows and widths; the
//   replacement glyph byte.
//
// corpus/ holds the seeds (written by seeds.py) and the regression cases: an input
// that once failed is kept there as regression-<what>, and the commit that fixes it
// says what was wrong.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "OLED_utf8.h"
#include "runner/panel_set_up.h"
#include "trig_reference.h"

// Guard bytes around the module's state; the linker usually lays statics out in
// definition order, so a stray write just past either end lands here.
static uint8_t GuardBefore[64];
#include "OLED.cpp"
static uint8_t GuardAfter[64];

I2C_HandleTypeDef hi2c1;

namespace {

// ---- platform: what the driver sends ----------------------------------------------

struct Transfer {
    uint16_t address;
    uint16_t control;
    std::vector<uint8_t> bytes;
    bool operator==(const Transfer&) const = default;
};

std::vector<Transfer> sent;
std::vector<uint32_t> delays;

}  // namespace

extern "C" {

void HAL_Delay(uint32_t Delay) { delays.push_back(Delay); }

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout)
{
    if (hi2c != &hi2c1 || MemAddSize != I2C_MEMADD_SIZE_8BIT || Timeout != HAL_MAX_DELAY) std::abort();
    sent.push_back({DevAddress, MemAddress, std::vector<uint8_t>(pData, pData + Size)});
    return HAL_OK;
}

}  // extern "C"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "oled_fuzz: %s\n", what);
    std::abort();
}

void expect(bool ok, const char* what)
{
    if (!ok) fail(what);
}

// ---- input ----------------------------------------------------------------------

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t word()
    {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    // Up to `n` bytes, fewer at the end of the input.
    std::vector<uint8_t> bytes(size_t n)
    {
        const size_t take = std::min(n, size_ - std::min(pos_, size_));
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + take);
        pos_ += take;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- reference model ------------------------------------------------------------

using Buffer = std::array<uint8_t, OLED_BUFFER_SIZE>;

struct Model {
    Buffer buffer{};
    OLED_t record{};
};

Model model;

bool onPanel(int x, int y) { return x >= 0 && x < OLED_WIDTH && y >= 0 && y < OLED_HEIGHT; }

void setPixel(Buffer& b, int x, int y, OLED_Color color)
{
    if (!onPanel(x, y)) return;
    const uint8_t mask = static_cast<uint8_t>(1U << (y % 8));
    uint8_t& byte = b[static_cast<size_t>(x + (y / 8) * OLED_WIDTH)];
    byte = color == WHITE ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// n / d rounded to the nearest integer, halves down (n >= 0, d > 0).
int roundHalfDown(int n, int d) { return (2 * n + d - 1) / (2 * d); }

// A line by its closed form: one pixel per step along the longer axis, the shorter
// axis at the nearest position, ties to the start point's side.
void referenceLine(Buffer& b, int x1, int y1, int x2, int y2, OLED_Color color)
{
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    if (dx >= dy) {
        for (int k = 0; k <= dx; ++k) setPixel(b, x1 + k * sx, y1 + (dx ? roundHalfDown(k * dy, dx) : 0) * sy, color);
    } else {
        for (int k = 0; k <= dy; ++k) setPixel(b, x1 + roundHalfDown(k * dx, dy) * sx, y1 + k * sy, color);
    }
}

// The arc by the route the firmware took in double precision: end points at the
// truncated offsets of the reference sine and cosine, chords by the reference line.
void referenceArc(Buffer& b, int x, int y, uint8_t r, uint16_t start, uint16_t sweep, OLED_Color color)
{
    const uint32_t segments = uint32_t{sweep} * CIRCLE_APPROXIMATION_SEGMENTS / 360;
    uint32_t count = uint32_t{start} * CIRCLE_APPROXIMATION_SEGMENTS / 360;
    if (segments == 0 || count >= segments) return;
    const float step = static_cast<float>(sweep) / static_cast<float>(segments);
    const auto point = [&](uint32_t k) {
        const float degrees = k == segments ? static_cast<float>(sweep) : static_cast<float>(k) * step;
        double sine, cosine;
        trig_reference::SinCos(trig_reference::ArcRadians(degrees), &sine, &cosine);
        return std::pair{x + trig_reference::ArcOffset(sine, r), y + trig_reference::ArcOffset(cosine, r)};
    };
    auto [x1, y1] = point(count);
    while (count < segments) {
        const auto [x2, y2] = point(++count);
        referenceLine(b, x1, y1, x2, y2, color);
        x1 = x2;
        y1 = y2;
    }
}

int lineCost(const OLED_Vertex& a, const OLED_Vertex& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)) + 1;
}

// The circle's error walk through one quadrant, mirrored; pixels at their true
// coordinates, those off the panel dropped.
void referenceCircle(Buffer& b, int cx, int cy, int r, OLED_Color color)
{
    if (cx >= OLED_WIDTH || cy >= OLED_HEIGHT) return;
    int x = -r, y = 0, error = 2 - 2 * r;
    do {
        setPixel(b, cx - x, cy + y, color);
        setPixel(b, cx + x, cy + y, color);
        setPixel(b, cx + x, cy - y, color);
        setPixel(b, cx - x, cy - y, color);
        int error2 = error;
        if (error2 <= y) {
            ++y;
            error += 2 * y + 1;
            if (-x == y && error2 <= x) error2 = 0;
        }
        if (error2 > x) {
            ++x;
            error += 2 * x + 1;
        }
    } while (x <= 0);
}

// OLED_WriteChar's contract: refused codes and cells that leave the panel change
// nothing; a drawn cell is opaque and the cursor steps one cell right.
char referenceChar(Model& m, char ch, const FontDef& font, OLED_Color color)
{
    const uint8_t code = static_cast<uint8_t>(ch);
    if (code < 32 || code > 126) return 0;
    if (m.record.CurrentX + font.FontWidth > OLED_WIDTH || m.record.CurrentY + font.FontHeight > OLED_HEIGHT) return 0;
    const OLED_Color background = color == BLACK ? WHITE : BLACK;
    for (int i = 0; i < font.FontHeight; ++i) {
        const uint16_t row = font.data[(code - 32) * font.FontHeight + i];
        for (int j = 0; j < font.FontWidth; ++j)
            setPixel(m.buffer, m.record.CurrentX + j, m.record.CurrentY + i,
                     (row >> (15 - j)) & 1U ? color : background);
    }
    m.record.CurrentX = static_cast<uint16_t>(m.record.CurrentX + font.FontWidth);
    return ch;
}

// ---- fonts --------------------------------------------------------------------------

// Rows for fonts of any height: 95 glyphs of up to 255 rows.
const std::vector<uint16_t>& randomGlyphRows()
{
    static const std::vector<uint16_t> rows = [] {
        std::vector<uint16_t> r(95 * 255);
        uint32_t s = 0x9E3779B9U;
        for (uint16_t& w : r) {
            s = s * 1664525U + 1013904223U;
            w = static_cast<uint16_t>(s >> 16);
        }
        return r;
    }();
    return rows;
}

FontDef font(Input& in)
{
    const uint8_t choice = in.byte();
    switch (choice) {
    case 0: return Font_6x8;
    case 1: return Font_7x10;
    case 2: return Font_11x18;
    case 3: return Font_16x26;
    default: {
        // Widths 1..16, the most a 16-bit row holds; any height.
        const uint8_t width = static_cast<uint8_t>(1 + choice % 16);
        return FontDef{width, in.byte(), randomGlyphRows().data()};
    }
    }
}

// A font indexed by code point, from the input: its ranges one after the other, the
// rows and widths (1..16) from a generator seeded by the input, one glyph beyond the
// indexed ones, the replacement any of them. Each table is exactly as long as the
// descriptor says, so that a read past it traps.
struct IndexedFont {
    std::vector<UnicodeRange> ranges;
    std::vector<uint16_t> rows;
    std::vector<uint8_t> widths;
    UnicodeFontDef def{};
};

uint32_t code24(Input& in)
{
    const uint16_t low = in.word();
    return low | uint32_t{in.byte()} << 16;
}

void indexedFont(Input& in, IndexedFont& f)
{
    const uint8_t height = in.byte();
    const uint8_t shape = in.byte();
    uint32_t next = code24(in) % 0x110000;
    uint16_t indexed = 0;
    for (int i = 0; i <= (shape & 7); ++i) {
        const uint16_t count = static_cast<uint16_t>(1 + in.byte());
        if (next + count - 1 > 0x10FFFF) break;
        f.ranges.push_back({next, count, indexed});
        indexed = static_cast<uint16_t>(indexed + count);
        next += count + in.byte();
    }
    const size_t glyphs = size_t{indexed} + 1;
    uint32_t s = in.word() | 1U;
    const auto random = [&s] {
        s = s * 1664525U + 1013904223U;
        return s >> 16;
    };
    f.rows.resize(std::max<size_t>(1, glyphs * height));
    for (uint16_t& w : f.rows) w = static_cast<uint16_t>(random());
    uint8_t widest = static_cast<uint8_t>(1 + (shape >> 4));
    if ((shape & 8U) == 0) {
        f.widths.resize(glyphs);
        widest = 1;
        for (uint8_t& w : f.widths) {
            w = static_cast<uint8_t>(1 + random() % 16);
            widest = std::max(widest, w);
        }
    }
    f.def = UnicodeFontDef{widest,
                           height,
                           f.rows.data(),
                           f.widths.empty() ? nullptr : f.widths.data(),
                           f.ranges.empty() ? nullptr : f.ranges.data(),
                           static_cast<uint16_t>(f.ranges.size()),
                           static_cast<uint16_t>(in.byte() % glyphs)};
}

// UTF-8 as the WHATWG Encoding Standard decodes it, byte by byte with a state (a
// route of its own, beside the writer's sequence at a time): one U+FFFD per maximal
// part of a malformed sequence. Up to the first zero byte.
std::vector<uint32_t> referenceDecode(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> out;
    uint32_t code = 0;
    int needed = 0, seen = 0;
    uint8_t lower = 0x80, upper = 0xBF;
    size_t i = 0;
    while (i < bytes.size() && bytes[i] != 0) {
        const uint8_t b = bytes[i];
        if (needed == 0) {
            ++i;
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                code = b & 0x1FU;
            } else if (b >= 0xE0 && b <= 0xEF) {
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                code = b & 0xFU;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                code = b & 0x7U;
            } else {
                out.push_back(OLED_REPLACEMENT_CHARACTER);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte starts afresh.
            code = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(OLED_REPLACEMENT_CHARACTER);
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code = code << 6 | (b & 0x3FU);
        ++i;
        if (++seen == needed) {
            out.push_back(code);
            code = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) out.push_back(OLED_REPLACEMENT_CHARACTER);
    return out;
}

bool isControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The glyph a code point draws in: a plain walk over the ranges.
uint16_t referenceGlyph(const UnicodeFontDef& f, uint32_t code)
{
    for (uint16_t i = 0; i < f.RangeCount; ++i)
        if (code >= f.Ranges[i].FirstCode && code - f.Ranges[i].FirstCode < f.Ranges[i].Count)
            return static_cast<uint16_t>(f.Ranges[i].FirstGlyph + (code - f.Ranges[i].FirstCode));
    return f.Replacement;
}

uint8_t referenceWidth(const UnicodeFontDef& f, uint16_t glyph) { return f.Widths ? f.Widths[glyph] : f.FontWidth; }

// A code point's contract: controls and cells that leave the panel change nothing; a
// drawn cell is opaque, its glyph's width wide, and the cursor steps past it.
uint32_t referenceCodePoint(Model& m, uint32_t code, const UnicodeFontDef& f, OLED_Color color)
{
    if (isControl(code)) return 0;
    const uint16_t glyph = referenceGlyph(f, code);
    const uint8_t width = referenceWidth(f, glyph);
    if (m.record.CurrentX + width > OLED_WIDTH || m.record.CurrentY + f.FontHeight > OLED_HEIGHT) return 0;
    const OLED_Color background = color == BLACK ? WHITE : BLACK;
    for (int i = 0; i < f.FontHeight; ++i) {
        const uint16_t row = f.data[size_t{glyph} * f.FontHeight + size_t(i)];
        for (int j = 0; j < width; ++j)
            setPixel(m.buffer, m.record.CurrentX + j, m.record.CurrentY + i,
                     j < 16 && ((row >> (15 - j)) & 1U) ? color : background);
    }
    m.record.CurrentX = static_cast<uint16_t>(m.record.CurrentX + width);
    return code;
}

// ---- expected bus traffic ----------------------------------------------------------

Transfer command(uint8_t byte) { return {OLED_I2C_ADDR, 0x00, {byte}}; }

std::vector<Transfer> frameTransfers(const Buffer& b)
{
    std::vector<Transfer> out;
    for (int page = 0; page < 8; ++page) {
        out.push_back(command(static_cast<uint8_t>(0xB0 + page)));
        out.push_back(command(0x00));
        out.push_back(command(0x10));
        out.push_back(
            {OLED_I2C_ADDR, 0x40, std::vector<uint8_t>(b.begin() + page * 128, b.begin() + page * 128 + 128)});
    }
    return out;
}

std::vector<Transfer> initTransfers()
{
    std::vector<Transfer> out;
    for (uint8_t c : runner::panel::powerUpCommands) out.push_back(command(c));
    const std::vector<Transfer> frame = frameTransfers(Buffer{});
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// ---- checks ---------------------------------------------------------------------------

Buffer actualBuffer()
{
    Buffer b;
    std::memcpy(b.data(), OLED_Buffer, b.size());
    return b;
}

void checkRecord()
{
    expect(SSD1306.CurrentX == model.record.CurrentX && SSD1306.CurrentY == model.record.CurrentY,
           "cursor differs from the text rules");
    expect(SSD1306.Inverted == model.record.Inverted, "Inverted changed outside OLED_SetDisplayInverse");
    expect(SSD1306.Initialized == model.record.Initialized, "Initialized changed outside OLED_Init");
    expect(SSD1306.DisplayOn == model.record.DisplayOn, "DisplayOn changed outside OLED_SetDisplay");
}

void checkGuards()
{
    for (size_t i = 0; i < sizeof GuardBefore; ++i)
        expect(GuardBefore[i] == 0xA5 && GuardAfter[i] == 0x5A, "guard bytes beside the module's state changed");
}

void checkBuffer(const char* what)
{
    if (actualBuffer() != model.buffer) fail(what);
}

void expectSent(const std::vector<Transfer>& expected, const char* what)
{
    if (sent != expected) fail(what);
}

// ---- operations ------------------------------------------------------------------------

// Pixel visits one input may ask for: keeps each input to a bounded run time while a
// single polyline can still have its full 65534 segments.
constexpr long pixelBudget = 1L << 20;

struct Run {
    Input in;
    long budget = pixelBudget;

    OLED_Color color() { return static_cast<OLED_Color>(in.byte()); }
    OLED_Switch switchValue() { return static_cast<OLED_Switch>(in.byte()); }

    void polyline()
    {
        const bool null = in.byte() & 1U;
        const uint16_t size = in.word();
        const OLED_Color c = color();
        const std::vector<uint8_t> given = in.bytes(2 * size_t{in.byte()});
        if (null) {
            OLED_DrawPolyline(nullptr, size, c);
            return checkBuffer("a null polyline drew");
        }
        // Exactly `size` vertices, so that a read past the end traps.
        std::vector<OLED_Vertex> vertices(size);
        for (size_t i = 0; i < vertices.size() && given.size() >= 2; ++i)
            vertices[i] = {given[(2 * i) % (given.size() & ~size_t{1})],
                           given[(2 * i + 1) % (given.size() & ~size_t{1})]};
        long cost = 0;
        for (size_t i = 1; i < vertices.size(); ++i) cost += 2 * lineCost(vertices[i - 1], vertices[i]);
        if ((budget -= cost) < 0) return;
        OLED_DrawPolyline(vertices.data(), size, c);
        for (size_t i = 1; i < vertices.size(); ++i)
            referenceLine(model.buffer, vertices[i - 1].x, vertices[i - 1].y, vertices[i].x, vertices[i].y, c);
        checkBuffer("polyline differs from its lines");
    }

    void arc()
    {
        const uint8_t x = in.byte(), y = in.byte(), r = in.byte();
        const uint16_t start = in.word(), sweep = in.word();
        const OLED_Color c = color();
        const bool nothing = sweep / 10 == 0 || start / 10 >= sweep / 10;
        // A 10-degree chord spans about a sixth of the radius.
        if (!nothing && (budget -= long{sweep / 10 - start / 10} * (r / 4 + 4)) < 0) return;
        OLED_DrawArc(x, y, r, start, sweep, c);
        referenceArc(model.buffer, x, y, r, start, sweep, c);
        checkBuffer(nothing ? "an arc without segments drew" : "arc differs from the double-precision route");
    }

    void text(bool whole_string)
    {
        const FontDef f = font(in);
        const OLED_Color c = color();
        if (!whole_string) {
            const char ch = static_cast<char>(in.byte());
            expect(OLED_WriteChar(ch, f, c) == referenceChar(model, ch, f, c), "OLED_WriteChar result");
            return checkBuffer("character cell differs");
        }
        std::vector<uint8_t> bytes = in.bytes(in.byte());
        bytes.push_back(0);
        const char* str = reinterpret_cast<const char*>(bytes.data());
        char expected = 0;
        for (const char* p = str; *p != 0; ++p)
            if (referenceChar(model, *p, f, c) != *p) {
                expected = *p;
                break;
            }
        expect(OLED_WriteString(str, f, c) == expected, "OLED_WriteString result");
        checkBuffer("string differs");
    }

    void codePoints(bool whole_string)
    {
        IndexedFont f;
        indexedFont(in, f);
        const OLED_Color c = color();
        if (!whole_string) {
            const uint32_t code = code24(in);
            expect(OLED_WriteChar(code, f.def, c) == referenceCodePoint(model, code, f.def, c),
                   "OLED_WriteChar result for a code point");
            return checkBuffer("code point's cell differs");
        }
        std::vector<uint8_t> bytes = in.bytes(in.byte());
        bytes.push_back(0);
        const char* str = reinterpret_cast<const char*>(bytes.data());
        uint32_t expected = 0;
        uint32_t width = 0;
        bool stopped = false;
        for (const uint32_t code : referenceDecode(bytes)) {
            if (!stopped && referenceCodePoint(model, code, f.def, c) != code) {
                expected = code;
                stopped = true;
            }
            if (isControl(code)) break;
            width = std::min<uint32_t>(UINT16_MAX, width + referenceWidth(f.def, referenceGlyph(f.def, code)));
        }
        expect(OLED_StringWidth(str, f.def) == width, "OLED_StringWidth");
        expect(OLED_WriteString(str, f.def, c) == expected, "OLED_WriteString result for UTF-8");
        checkBuffer("UTF-8 string differs");
    }

    void line(bool rectangle)
    {
        const uint8_t x1 = in.byte(), y1 = in.byte(), x2 = in.byte(), y2 = in.byte();
        const OLED_Color c = color();
        if (rectangle) {
            OLED_DrawRectangle(x1, y1, x2, y2, c);
            referenceLine(model.buffer, x1, y1, x2, y1, c);
            referenceLine(model.buffer, x2, y1, x2, y2, c);
            referenceLine(model.buffer, x2, y2, x1, y2, c);
            referenceLine(model.buffer, x1, y2, x1, y1, c);
            return checkBuffer("rectangle differs from its four lines");
        }
        OLED_DrawLine(x1, y1, x2, y2, c);
        referenceLine(model.buffer, x1, y1, x2, y2, c);
        checkBuffer("line differs from the nearest-pixel rule");
    }

    // One operation and its checks; false once the input is used up.
    bool step()
    {
        if (in.done()) return false;
        sent.clear();
        delays.clear();
        std::vector<Transfer> traffic;  // what the operation must send
        switch (in.byte() % 21) {
        case 0: {
            const uint8_t x = in.byte(), y = in.byte();
            const OLED_Color c = color();
            OLED_DrawPixel(x, y, c);
            setPixel(model.buffer, x, y, c);
            checkBuffer("pixel");
            break;
        }
        case 1: {
            const OLED_Color c = color();
            OLED_Fill(c);
            model.buffer.fill(c == WHITE ? 0xFF : 0x00);
            checkBuffer("fill");
            break;
        }
        case 2: line(false); break;
        case 3: line(true); break;
        case 4: polyline(); break;
        case 5: {
            const uint8_t x = in.byte(), y = in.byte(), r = in.byte();
            const OLED_Color c = color();
            OLED_DrawCircle(x, y, r, c);
            referenceCircle(model.buffer, x, y, r, c);
            checkBuffer("circle differs from its error walk");
            break;
        }
        case 6: arc(); break;
        case 7: {
            const uint8_t x = in.byte(), y = in.byte();
            OLED_SetCursor(x, y);
            model.record.CurrentX = x;
            model.record.CurrentY = y;
            break;
        }
        case 8: text(false); break;
        case 9: text(true); break;
        case 10: {
            const OLED_Switch s = switchValue();
            OLED_SetDisplay(s);
            model.record.DisplayOn = s == ON;
            traffic = {command(s == ON ? 0xAF : 0xAE)};
            break;
        }
        case 11: {
            const OLED_Switch s = switchValue();
            OLED_SetDisplayInverse(s);
            model.record.Inverted = s == ON;
            traffic = {command(s == ON ? 0xA7 : 0xA6)};
            break;
        }
        case 12:
            expect(OLED_GetDisplayInverse() == (model.record.Inverted ? ON : OFF), "OLED_GetDisplayInverse");
            break;
        case 13: {
            const uint8_t value = in.byte();
            OLED_SetContrast(value);
            traffic = {command(0x81), command(value)};
            break;
        }
        case 14:
            OLED_UpdateScreen();
            traffic = frameTransfers(model.buffer);
            break;
        case 15:
            OLED_Init();
            model.buffer.fill(0);
            model.record = OLED_t{0, 0, 0, 1, 1};
            traffic = initTransfers();
            expect(delays == std::vector<uint32_t>{100}, "OLED_Init waits 100 ms, once");
            break;
        case 16: {
            const uint8_t byte = in.byte();
            OLED_WriteCommand(byte);
            traffic = {command(byte)};
            break;
        }
        case 17: {
            std::vector<uint8_t> bytes = in.bytes(in.word());
            OLED_WriteData(bytes.data(), bytes.size());
            traffic = {{OLED_I2C_ADDR, 0x40, bytes}};
            break;
        }
        case 18:
            model.record.CurrentX = SSD1306.CurrentX = in.word();
            model.record.CurrentY = SSD1306.CurrentY = in.word();
            break;
        case 19: codePoints(false); break;
        case 20: codePoints(true); break;
        }
        checkBuffer("the frame buffer changed where the operation draws nothing");
        expectSent(traffic, "bus traffic differs from what the operation sends");
        checkRecord();
        checkGuards();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every input starts from power-up state: zero buffer and record.
    std::memset(OLED_Buffer, 0, sizeof OLED_Buffer);
    SSD1306 = OLED_t{};
    model = Model{};
    std::memset(GuardBefore, 0xA5, sizeof GuardBefore);
    std::memset(GuardAfter, 0x5A, sizeof GuardAfter);

    Run run{Input(data, size)};
    while (run.step()) {
    }
    return 0;
}
