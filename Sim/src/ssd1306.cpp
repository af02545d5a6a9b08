#include "sim/ssd1306.h"

#include <cstdio>

namespace sim {

namespace {

constexpr int columns = 128;
constexpr int comLines = 64;

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Argument bytes that follow each command; -1 for a byte that is no command.
int argumentCount(uint8_t c)
{
    if (c <= 0x1F || (c >= 0x40 && c <= 0x7F) || (c >= 0xB0 && c <= 0xB7)) return 0;
    switch (c) {
    case 0x2E: case 0x2F: case 0xA0: case 0xA1: case 0xA4: case 0xA5: case 0xA6: case 0xA7:
    case 0xAE: case 0xAF: case 0xC0: case 0xC8: case 0xE3:
        return 0;
    case 0x20: case 0x81: case 0x8D: case 0xA8: case 0xD3: case 0xD5: case 0xD9: case 0xDA: case 0xDB:
        return 1;
    case 0x21: case 0x22: case 0xA3:
        return 2;
    case 0x29: case 0x2A:
        return 5;
    case 0x26: case 0x27:
        return 6;
    default:
        return -1;
    }
}

// COM pins hardware configuration (DA): which COM pin the n-th COM signal of the
// scan drives. Sequential: COM0..COM63 in order. Alternative: the signals alternate
// between the two halves, COM0, COM32, COM1, COM33, ... Left/right remap swaps the
// halves.
int comPinOfSignal(int signal, uint8_t comPins)
{
    const bool alternative = (comPins & 0x10) != 0;
    const bool leftRightRemap = (comPins & 0x20) != 0;
    int pin = alternative ? (signal % 2 == 0 ? signal / 2 : 32 + signal / 2) : signal;
    if (leftRightRemap) pin = (pin + 32) % comLines;
    return pin;
}

// How this board's panel is wired and mounted. Its rows take the COM pins of the
// two halves alternately (the layout the alternative configuration is made for),
// COM63 at the top edge and COM0 at the bottom; SEG0 is at the right edge.
int glassRowOfComPin(int pin)
{
    const int rowFromBottom = pin < 32 ? 2 * pin : 2 * (pin - 32) + 1;
    return comLines - 1 - rowFromBottom;
}

int glassColumnOfSegment(int segment) { return columns - 1 - segment; }

}  // namespace

int GlassImage::litCount() const
{
    int n = 0;
    for (bool on : lit) n += on ? 1 : 0;
    return n;
}

std::string GlassImage::picture(int x0, int y0, int w, int h) const
{
    std::string out;
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) out += at(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

Ssd1306::Ssd1306() = default;

void Ssd1306::reset() { *this = Ssd1306(); }

void Ssd1306::setPowered(bool on)
{
    if (on == powered_) return;
    if (on) {
        Ssd1306 fresh;
        fresh.errors_ = std::move(errors_);
        fresh.notices_ = std::move(notices_);
        // What the RAM cells settle to at power-up: not the picture they held.
        uint32_t noise = 0x9E3779B9U;
        for (uint8_t& cell : fresh.segments_) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            cell = static_cast<uint8_t>(noise);
        }
        *this = std::move(fresh);
        refreshRamView();
    } else {
        powered_ = false;
    }
}

void Ssd1306::start() { expectControl_ = true; }

void Ssd1306::stop()
{
    // A command still waiting for argument bytes keeps waiting: the controller takes
    // them from the next command bytes, whatever transaction brings them.
    expectControl_ = true;
}

bool Ssd1306::write(uint8_t byte)
{
    if (!powered_) return false;
    if (expectControl_) {
        control(byte);
        return true;
    }
    if (dataMode_) data(byte);
    else command(byte);
    if (singleByte_) expectControl_ = true;
    return true;  // the controller acknowledges every byte
}

void Ssd1306::control(uint8_t byte)
{
    if ((byte & 0x3F) != 0) error("control byte " + hex(byte) + " has bits other than Co and D/C# set");
    singleByte_ = (byte & 0x80) != 0;
    dataMode_ = (byte & 0x40) != 0;
    expectControl_ = false;
}

void Ssd1306::command(uint8_t byte)
{
    if (argsNeeded_ > 0) {
        args_[static_cast<size_t>(argCount_++)] = byte;
        if (argCount_ == argsNeeded_) {
            argsNeeded_ = 0;
            execute(pendingCommand_, std::span<const uint8_t>(args_.data(), static_cast<size_t>(argCount_)));
        }
        return;
    }
    const int count = argumentCount(byte);
    if (count < 0) {
        error("unknown command " + hex(byte));
    } else if (count == 0) {
        execute(byte, {});
    } else {
        pendingCommand_ = byte;
        argsNeeded_ = count;
        argCount_ = 0;
    }
}

void Ssd1306::data(uint8_t byte)
{
    if (argsNeeded_ > 0) {
        error("display data while command " + hex(pendingCommand_) + " still waits for " +
              std::to_string(argsNeeded_ - argCount_) + " argument byte(s)");
        argsNeeded_ = 0;
    }
    if (scrolling_) error("display data written while scrolling is active");
    const int segment = segRemap_ ? columns - 1 - column_ : column_;
    segments_[static_cast<size_t>(page_ * columns + segment)] = byte;
    ram_[static_cast<size_t>(page_ * columns + column_)] = byte;
    advancePointer();
}

void Ssd1306::advancePointer()
{
    switch (mode_) {
    case AddressingMode::Horizontal:
        if (column_ >= colEnd_) {
            column_ = colStart_;
            page_ = page_ >= pageEnd_ ? pageStart_ : static_cast<uint8_t>(page_ + 1);
        } else {
            ++column_;
        }
        break;
    case AddressingMode::Vertical:
        if (page_ >= pageEnd_) {
            page_ = pageStart_;
            column_ = column_ >= colEnd_ ? colStart_ : static_cast<uint8_t>(column_ + 1);
        } else {
            ++page_;
        }
        break;
    case AddressingMode::Page:
        // The page stays; the column wraps from the last one to the start column.
        column_ = column_ >= columns - 1 ? static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_)
                                         : static_cast<uint8_t>(column_ + 1);
        break;
    }
}

void Ssd1306::refreshRamView()
{
    for (int page = 0; page < 8; ++page)
        for (int column = 0; column < columns; ++column) {
            const int segment = segRemap_ ? columns - 1 - column : column;
            ram_[static_cast<size_t>(page * columns + column)] = segments_[static_cast<size_t>(page * columns + segment)];
        }
}

void Ssd1306::execute(uint8_t c, std::span<const uint8_t> a)
{
    const auto invalid = [&](const std::string& what) {
        error("command " + hex(c) + ": " + what);
    };
    // The page-mode column commands and B0-B7 also move the pointer in the other
    // modes, as the chip does (drivers rely on it to start each page at column 0).
    if (c <= 0x0F) {
        pageColumnLow_ = c;
        column_ = static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_);
        return;
    }
    if (c <= 0x1F) {
        if (c > 0x17) return invalid("column address beyond 127");
        pageColumnHigh_ = static_cast<uint8_t>(c & 0x0F);
        column_ = static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_);
        return;
    }
    if (c >= 0x40 && c <= 0x7F) {
        startLine_ = static_cast<uint8_t>(c & 0x3F);
        return;
    }
    if (c >= 0xB0 && c <= 0xB7) {
        page_ = static_cast<uint8_t>(c & 0x07);
        return;
    }
    switch (c) {
    case 0x20:
        if ((a[0] & 0x03) == 0x03) return invalid("addressing mode 3 is invalid");
        if ((a[0] & 0xFC) != 0) invalid("argument " + hex(a[0]) + " has bits beyond A[1:0]");
        mode_ = static_cast<AddressingMode>(a[0] & 0x03);
        return;
    case 0x21:
        if (((a[0] | a[1]) & 0x80) != 0) invalid("column address beyond 127");
        if ((a[0] & 0x7F) > (a[1] & 0x7F)) return invalid("start column after end column");
        colStart_ = static_cast<uint8_t>(a[0] & 0x7F);
        colEnd_ = static_cast<uint8_t>(a[1] & 0x7F);
        column_ = colStart_;
        return;
    case 0x22:
        if (((a[0] | a[1]) & 0xF8) != 0) invalid("page address beyond 7");
        if ((a[0] & 0x07) > (a[1] & 0x07)) return invalid("start page after end page");
        pageStart_ = static_cast<uint8_t>(a[0] & 0x07);
        pageEnd_ = static_cast<uint8_t>(a[1] & 0x07);
        page_ = pageStart_;
        return;
    case 0x26:
    case 0x27:
        if (a[0] != 0x00 || a[4] != 0x00 || a[5] != 0xFF) invalid("dummy bytes must be 00, 00, FF");
        if (a[1] > 7 || a[2] > 7 || a[3] > 7 || a[1] > a[3]) invalid("invalid page range or interval");
        notices_.push_back("horizontal scroll set up (" + hex(c) + "): not drawn");
        return;
    case 0x29:
    case 0x2A:
        if (a[0] != 0x00) invalid("dummy byte must be 00");
        if (a[1] > 7 || a[2] > 7 || a[3] > 7 || a[4] > 63 || a[1] > a[3]) invalid("invalid scroll setting");
        notices_.push_back("vertical and horizontal scroll set up (" + hex(c) + "): not drawn");
        return;
    case 0x2E:
        scrolling_ = false;
        return;
    case 0x2F:
        scrolling_ = true;
        notices_.push_back("scrolling activated: the glass shows the picture unscrolled");
        return;
    case 0xA3:
        if (a[0] > 63 || a[1] > 64 || a[0] + a[1] > mux_) invalid("vertical scroll area beyond the multiplex ratio");
        notices_.push_back("vertical scroll area set: not drawn");
        return;
    case 0x81:
        contrast_ = a[0];
        return;
    case 0x8D:
        if ((a[0] & ~0x04) != 0x10) invalid("charge pump setting " + hex(a[0]) + " is neither 10 nor 14");
        chargePump_ = (a[0] & 0x04) != 0;
        return;
    case 0xA0:
    case 0xA1:
        segRemap_ = c == 0xA1;
        refreshRamView();
        return;
    case 0xA4:
    case 0xA5:
        entireOn_ = c == 0xA5;
        return;
    case 0xA6:
    case 0xA7:
        inverse_ = c == 0xA7;
        return;
    case 0xA8:
        if ((a[0] & 0xC0) != 0) invalid("argument " + hex(a[0]) + " has bits beyond A[5:0]");
        if ((a[0] & 0x3F) < 15) return invalid("multiplex ratio below 16");
        mux_ = static_cast<uint8_t>((a[0] & 0x3F) + 1);
        return;
    case 0xAE:
    case 0xAF:
        displayOn_ = c == 0xAF;
        return;
    case 0xC0:
    case 0xC8:
        comRemap_ = c == 0xC8;
        return;
    case 0xD3:
        if ((a[0] & 0xC0) != 0) invalid("argument " + hex(a[0]) + " has bits beyond A[5:0]");
        offset_ = static_cast<uint8_t>(a[0] & 0x3F);
        return;
    case 0xD5:
        clockDivide_ = a[0];
        return;
    case 0xD9:
        if ((a[0] & 0x0F) == 0 || (a[0] & 0xF0) == 0) invalid("a pre-charge period of 0 is invalid");
        precharge_ = a[0];
        return;
    case 0xDA:
        if ((a[0] & 0xCF) != 0x02) invalid("argument " + hex(a[0]) + " is not of the form 0b00xx0010");
        comPins_ = a[0];
        return;
    case 0xDB:
        if (a[0] != 0x00 && a[0] != 0x20 && a[0] != 0x30) invalid("VCOMH level " + hex(a[0]) + " is not 00, 20 or 30");
        vcomh_ = a[0];
        return;
    case 0xE3:
        return;
    default:
        invalid("not handled");
    }
}

GlassImage Ssd1306::glass() const
{
    GlassImage image;
    if (!powered_ || !displayOn_ || !chargePump_) return image;
    // The scan runs over `mux_` lines. Line n shows RAM row n + start line; it is
    // driven on COM signal n - offset (C0), or mirrored within the scan (C8); the COM
    // pin configuration routes the signal to a pin, and the panel's wiring to a row.
    for (int line = 0; line < mux_; ++line) {
        const int ramRow = (line + startLine_) % comLines;
        const int signal = comRemap_ ? (mux_ - 1 - line + offset_) % comLines
                                     : (line - offset_ + comLines) % comLines;
        const int y = glassRowOfComPin(comPinOfSignal(signal, comPins_));
        for (int segment = 0; segment < columns; ++segment) {
            const uint8_t byte = segments_[static_cast<size_t>(ramRow / 8 * columns + segment)];
            const bool on = entireOn_ || ((((byte >> (ramRow % 8)) & 1) != 0) != inverse_);
            image.lit[static_cast<size_t>(y * GlassImage::width + glassColumnOfSegment(segment))] = on;
        }
    }
    return image;
}

}  // namespace sim
