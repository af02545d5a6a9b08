#include "sim/oled_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

constexpr int glassColumns = OledPanel::glassWidth;
constexpr int comLines = 64;

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string commandError(uint8_t command, const std::string& what) { return "command " + hex(command) + ": " + what; }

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

// How the glass is wired, mounted upright. A 64-row glass (this board's panel and the
// SH1106 modules) takes the COM pins of the two halves alternately (the layout the
// alternative configuration is made for), COM63 at the top edge and COM0 at the
// bottom. A 32-row glass takes COM0..COM31 in order (the sequential configuration),
// COM31 at the top; COM32..COM63 drive nothing. -1: no row.
int glassRowOfComPin(int pin, int rows)
{
    if (rows == 32) return pin < 32 ? 31 - pin : -1;
    const int rowFromBottom = pin < 32 ? 2 * pin : 2 * (pin - 32) + 1;
    return comLines - 1 - rowFromBottom;
}

// The glass's 128 columns face the middle of the controller's segments (SH1106:
// SEG2..SEG129 of 132), the first segment at the right edge. -1: no column.
int glassColumnOfSegment(int segment, int ramColumns)
{
    const int x = glassColumns - 1 - (segment - (ramColumns - glassColumns) / 2);
    return x >= 0 && x < glassColumns ? x : -1;
}

}  // namespace

std::span<const PanelType> PanelType::all()
{
    static constexpr PanelType types[] = {
        {Controller::Ssd1306, 64, false}, {Controller::Ssd1306, 32, false}, {Controller::Sh1106, 64, false},
        {Controller::Ssd1306, 64, true},  {Controller::Ssd1306, 32, true},  {Controller::Sh1106, 64, true},
    };
    return types;
}

int PanelType::ramColumns() const { return OledPanel::traitsOf(controller).ramColumns; }

std::string PanelType::name() const
{
    return std::string(OledPanel::traitsOf(controller).name) + "-128x" + std::to_string(rows) +
           (flipped ? "-flipped" : "");
}

std::optional<PanelType> PanelType::fromName(std::string_view name)
{
    for (const PanelType& type : all())
        if (type.name() == name) return type;
    return std::nullopt;
}

const OledPanel::Traits& OledPanel::traitsOf(Controller controller)
{
    switch (controller) {
    case Controller::Ssd1306: {
        static const Traits ssd1306{
            .name = "ssd1306",
            .ramColumns = 128,
            .commands = ssd1306Commands(),
            .converterOnAfterReset = false,
            .remapsOnWrite = true,
            .pageColumnWraps = true,
            .noiseInRamAfterReset = false,
        };
        return ssd1306;
    }
    case Controller::Sh1106: {
        static const Traits sh1106{
            .name = "sh1106",
            .ramColumns = 132,
            .commands = sh1106Commands(),
            .converterOnAfterReset = true,  // AD 8B
            .remapsOnWrite = false,
            .pageColumnWraps = false,
            .noiseInRamAfterReset = true,
        };
        return sh1106;
    }
    }
    throw std::invalid_argument("no controller " + std::to_string(static_cast<int>(controller)));
}

OledPanel::OledPanel(PanelType type) : type_(type), traits_(&traitsOf(type.controller))
{
    converterOn_ = traits_->converterOnAfterReset;
    if (traits_->noiseInRamAfterReset) fillRamWithNoise();
}

void OledPanel::reset() { *this = OledPanel(type_); }

void OledPanel::fillRamWithNoise()
{
    // What the RAM cells settle to at power-up, from a fixed seed so that runs repeat.
    uint32_t noise = 0x9E3779B9U;
    for (uint8_t& cell : segments_) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        cell = static_cast<uint8_t>(noise);
    }
    refreshRamView();
}

void OledPanel::setPowered(bool on)
{
    if (on == powered_) return;
    if (on) {
        OledPanel fresh(type_);
        fresh.errors_ = std::move(errors_);
        fresh.notices_ = std::move(notices_);
        fresh.fillRamWithNoise();  // not the picture it held
        *this = std::move(fresh);
    } else {
        powered_ = false;
    }
}

void OledPanel::start() { expectControl_ = true; }

void OledPanel::stop()
{
    // A command still waiting for argument bytes keeps waiting: the controller takes
    // them from the next command bytes, whatever transaction brings them.
    expectControl_ = true;
}

bool OledPanel::write(uint8_t byte)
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

size_t OledPanel::writeRun(std::span<const uint8_t> bytes)
{
    if (!powered_) return 0;
    for (size_t i = 0; i < bytes.size();) {
        const bool plainData = !expectControl_ && dataMode_ && !singleByte_ && argsNeeded_ == 0 && !scrolling_;
        if (plainData) {
            i += dataAlongPage(bytes.subspan(i));
        } else {
            write(bytes[i]);
            ++i;
        }
    }
    return bytes.size();  // the controller acknowledges every byte
}

void OledPanel::control(uint8_t byte)
{
    if ((byte & 0x3F) != 0) error("control byte " + hex(byte) + " has bits other than Co and D/C# set");
    singleByte_ = (byte & 0x80) != 0;
    dataMode_ = (byte & 0x40) != 0;
    expectControl_ = false;
}

void OledPanel::command(uint8_t byte)
{
    if (argsNeeded_ > 0) {
        args_[static_cast<size_t>(argCount_++)] = byte;
        if (argCount_ == argsNeeded_) {
            argsNeeded_ = 0;
            findCommand(pendingCommand_)
                ->action(*this, pendingCommand_,
                         std::span<const uint8_t>(args_.data(), static_cast<size_t>(argCount_)));
        }
        return;
    }
    const Command* known = findCommand(byte);
    if (known == nullptr) {
        error("unknown command " + hex(byte));
    } else if (known->argumentCount == 0) {
        known->action(*this, byte, {});
    } else {
        pendingCommand_ = byte;
        argsNeeded_ = known->argumentCount;
        argCount_ = 0;
    }
}

void OledPanel::data(uint8_t byte)
{
    if (argsNeeded_ > 0) {
        error("display data while command " + hex(pendingCommand_) + " still waits for " +
              std::to_string(argsNeeded_ - argCount_) + " argument byte(s)");
        argsNeeded_ = 0;
    }
    if (scrolling_) error("display data written while scrolling is active");
    const int columns = traits_->ramColumns;
    if (column_ >= columns) {
        // SH1106: 18 with a lower nibble of 4 to F points past column 131; the byte
        // has no cell to go to.
        return error("display data at column " + std::to_string(column_) + ", beyond " + std::to_string(columns - 1));
    }
    segments_[static_cast<size_t>(page_ * columns + segmentOfColumn(column_))] = byte;
    ram_[static_cast<size_t>(page_ * columns + column_)] = byte;
    advancePointer();
}

// Display data from the pointer on while the pointer only steps to the next column,
// as data() would store it byte by byte; the byte at the column where the pointer
// wraps or stops goes through data(). Returns how many bytes it took (at least one).
size_t OledPanel::dataAlongPage(std::span<const uint8_t> bytes)
{
    const int columns = traits_->ramColumns;
    // Where the pointer wraps or stops.
    const int turn = mode_ == AddressingMode::Horizontal ? colEnd_ : columns - 1;
    if (mode_ == AddressingMode::Vertical || column_ >= turn) {
        data(bytes.front());
        return 1;
    }
    const size_t count = std::min(bytes.size(), static_cast<size_t>(turn - column_));
    const size_t row = static_cast<size_t>(page_ * columns);
    std::memcpy(&ram_[row + column_], bytes.data(), count);
    if (remapsOnWrite()) {
        // The columns run down the segments: the run reversed, ending at the segment of
        // its last column.
        const auto stored = ram_.begin() + static_cast<std::ptrdiff_t>(row + column_);
        const size_t lastColumn = static_cast<size_t>(column_) + count - 1;
        std::reverse_copy(
            stored, stored + static_cast<std::ptrdiff_t>(count),
            segments_.begin() + static_cast<std::ptrdiff_t>(row) + segmentOfColumn(static_cast<int>(lastColumn)));
    } else {
        std::memcpy(&segments_[row + column_], bytes.data(), count);
    }
    column_ = static_cast<uint8_t>(column_ + count);
    return count;
}

// The SSD1306 remaps as data is written; the SH1106 as it scans (see glass()).
bool OledPanel::remapsOnWrite() const { return segRemap_ && traits_->remapsOnWrite; }

int OledPanel::segmentOfColumn(int column) const { return remapsOnWrite() ? traits_->ramColumns - 1 - column : column; }

void OledPanel::setLowerColumn(uint8_t opcode)
{
    pageColumnLow_ = static_cast<uint8_t>(opcode & 0x0F);
    column_ = static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_);
}

void OledPanel::setHigherColumn(uint8_t opcode)
{
    pageColumnHigh_ = static_cast<uint8_t>(opcode & 0x0F);
    column_ = static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_);
}

void OledPanel::advancePointer()
{
    const int lastColumn = traits_->ramColumns - 1;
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
        // The page stays; from the last column on, the column goes back to the start
        // column or stays, as the controller does.
        if (column_ < lastColumn) ++column_;
        else if (traits_->pageColumnWraps) column_ = static_cast<uint8_t>(pageColumnHigh_ << 4 | pageColumnLow_);
        break;
    }
}

void OledPanel::refreshRamView()
{
    const int columns = traits_->ramColumns;
    for (int page = 0; page < 8; ++page)
        for (int column = 0; column < columns; ++column)
            ram_[static_cast<size_t>(page * columns + column)] =
                segments_[static_cast<size_t>(page * columns + segmentOfColumn(column))];
}

const OledPanel::Command* OledPanel::findCommand(uint8_t opcode) const { return findIn(traits_->commands, opcode); }

// Every command the SSD1306 knows: its opcodes, the argument bytes that follow and
// what it does. A byte that no entry covers is an unknown command.
std::span<const OledPanel::Command> OledPanel::ssd1306Commands()
{
    using Args = std::span<const uint8_t>;
    static constexpr Command commands[] = {
        // The page-mode column commands and B0-B7 also move the pointer in the other
        // modes, as the chip does (drivers rely on it to start each page at column 0).
        {0x00, 0x0F, 0, "set lower column start address", [](OledPanel& p, uint8_t c, Args) { p.setLowerColumn(c); }},
        {0x10, 0x1F, 0, "set higher column start address",
         [](OledPanel& p, uint8_t c, Args) {
             if (c > 0x17) return p.error(commandError(c, "column address beyond 127"));
             p.setHigherColumn(c);
         }},
        {0x20, 0x20, 1, "set memory addressing mode",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0x03) == 0x03) return p.error(commandError(c, "addressing mode 3 is invalid"));
             if ((a[0] & 0xFC) != 0) p.error(commandError(c, "argument " + hex(a[0]) + " has bits beyond A[1:0]"));
             p.mode_ = static_cast<AddressingMode>(a[0] & 0x03);
         }},
        {0x21, 0x21, 2, "set column address",
         [](OledPanel& p, uint8_t c, Args a) {
             if (((a[0] | a[1]) & 0x80) != 0) p.error(commandError(c, "column address beyond 127"));
             if ((a[0] & 0x7F) > (a[1] & 0x7F)) return p.error(commandError(c, "start column after end column"));
             p.colStart_ = static_cast<uint8_t>(a[0] & 0x7F);
             p.colEnd_ = static_cast<uint8_t>(a[1] & 0x7F);
             p.column_ = p.colStart_;
         }},
        {0x22, 0x22, 2, "set page address",
         [](OledPanel& p, uint8_t c, Args a) {
             if (((a[0] | a[1]) & 0xF8) != 0) p.error(commandError(c, "page address beyond 7"));
             if ((a[0] & 0x07) > (a[1] & 0x07)) return p.error(commandError(c, "start page after end page"));
             p.pageStart_ = static_cast<uint8_t>(a[0] & 0x07);
             p.pageEnd_ = static_cast<uint8_t>(a[1] & 0x07);
             p.page_ = p.pageStart_;
         }},
        {0x26, 0x27, 6, "continuous horizontal scroll setup",
         [](OledPanel& p, uint8_t c, Args a) {
             if (a[0] != 0x00 || a[4] != 0x00 || a[5] != 0xFF)
                 p.error(commandError(c, "dummy bytes must be 00, 00, FF"));
             if (a[1] > 7 || a[2] > 7 || a[3] > 7 || a[1] > a[3])
                 p.error(commandError(c, "invalid page range or interval"));
             p.notices_.push_back("horizontal scroll set up (" + hex(c) + "): not drawn");
         }},
        {0x29, 0x2A, 5, "continuous vertical and horizontal scroll setup",
         [](OledPanel& p, uint8_t c, Args a) {
             if (a[0] != 0x00) p.error(commandError(c, "dummy byte must be 00"));
             if (a[1] > 7 || a[2] > 7 || a[3] > 7 || a[4] > 63 || a[1] > a[3])
                 p.error(commandError(c, "invalid scroll setting"));
             p.notices_.push_back("vertical and horizontal scroll set up (" + hex(c) + "): not drawn");
         }},
        {0x2E, 0x2E, 0, "deactivate scroll", [](OledPanel& p, uint8_t, Args) { p.scrolling_ = false; }},
        {0x2F, 0x2F, 0, "activate scroll",
         [](OledPanel& p, uint8_t, Args) {
             p.scrolling_ = true;
             p.notices_.push_back("scrolling activated: the glass shows the picture unscrolled");
         }},
        {0x40, 0x7F, 0, "set display start line",
         [](OledPanel& p, uint8_t c, Args) { p.startLine_ = static_cast<uint8_t>(c & 0x3F); }},
        {0x81, 0x81, 1, "set contrast control", [](OledPanel& p, uint8_t, Args a) { p.contrast_ = a[0]; }},
        {0x8D, 0x8D, 1, "charge pump setting",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & ~0x04) != 0x10)
                 p.error(commandError(c, "charge pump setting " + hex(a[0]) + " is neither 10 nor 14"));
             p.converterOn_ = (a[0] & 0x04) != 0;
         }},
        {0xA0, 0xA1, 0, "set segment re-map",
         [](OledPanel& p, uint8_t c, Args) {
             p.segRemap_ = c == 0xA1;
             p.refreshRamView();
         }},
        {0xA3, 0xA3, 2, "set vertical scroll area",
         [](OledPanel& p, uint8_t c, Args a) {
             if (a[0] > 63 || a[1] > 64 || a[0] + a[1] > p.mux_)
                 p.error(commandError(c, "vertical scroll area beyond the multiplex ratio"));
             p.notices_.push_back("vertical scroll area set: not drawn");
         }},
        {0xA4, 0xA5, 0, "entire display on", [](OledPanel& p, uint8_t c, Args) { p.entireOn_ = c == 0xA5; }},
        {0xA6, 0xA7, 0, "set normal or inverse display", [](OledPanel& p, uint8_t c, Args) { p.inverse_ = c == 0xA7; }},
        {0xA8, 0xA8, 1, "set multiplex ratio",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0xC0) != 0) p.error(commandError(c, "argument " + hex(a[0]) + " has bits beyond A[5:0]"));
             if ((a[0] & 0x3F) < 15) return p.error(commandError(c, "multiplex ratio below 16"));
             p.mux_ = static_cast<uint8_t>((a[0] & 0x3F) + 1);
         }},
        {0xAE, 0xAF, 0, "set display on or off", [](OledPanel& p, uint8_t c, Args) { p.displayOn_ = c == 0xAF; }},
        {0xB0, 0xB7, 0, "set page start address",
         [](OledPanel& p, uint8_t c, Args) { p.page_ = static_cast<uint8_t>(c & 0x07); }},
        {0xC0, 0xC0, 0, "set COM output scan direction, normal",
         [](OledPanel& p, uint8_t, Args) { p.comRemap_ = false; }},
        {0xC8, 0xC8, 0, "set COM output scan direction, remapped",
         [](OledPanel& p, uint8_t, Args) { p.comRemap_ = true; }},
        {0xD3, 0xD3, 1, "set display offset",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0xC0) != 0) p.error(commandError(c, "argument " + hex(a[0]) + " has bits beyond A[5:0]"));
             p.offset_ = static_cast<uint8_t>(a[0] & 0x3F);
         }},
        {0xD5, 0xD5, 1, "set display clock divide ratio and oscillator frequency",
         [](OledPanel& p, uint8_t, Args a) { p.clockDivide_ = a[0]; }},
        {0xD9, 0xD9, 1, "set pre-charge period",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0x0F) == 0 || (a[0] & 0xF0) == 0)
                 p.error(commandError(c, "a pre-charge period of 0 is invalid"));
             p.precharge_ = a[0];
         }},
        {0xDA, 0xDA, 1, "set COM pins hardware configuration",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0xCF) != 0x02)
                 p.error(commandError(c, "argument " + hex(a[0]) + " is not of the form 0b00xx0010"));
             p.comPins_ = a[0];
         }},
        {0xDB, 0xDB, 1, "set VCOMH deselect level",
         [](OledPanel& p, uint8_t c, Args a) {
             if (a[0] != 0x00 && a[0] != 0x20 && a[0] != 0x30)
                 p.error(commandError(c, "VCOMH level " + hex(a[0]) + " is not 00, 20 or 30"));
             p.vcomh_ = a[0];
         }},
        {0xE3, 0xE3, 0, "no operation", [](OledPanel&, uint8_t, Args) {}},
    };
    return commands;
}

// The SH1106's commands. It shares the SSD1306's fundamental and hardware set-up
// commands but has no addressing modes, windows or scrolling (20-2F, A3 are unknown
// to it: their argument bytes then arrive as commands of their own), and no charge
// pump command (8D): a DC-DC converter (AD), a pump voltage (30-33) and a
// read-modify-write mode (E0/EE) instead. Columns run to 131.
std::span<const OledPanel::Command> OledPanel::sh1106Commands()
{
    using Args = std::span<const uint8_t>;
    const auto shared = [](uint8_t opcode) { return *findIn(ssd1306Commands(), opcode); };
    static const Command commands[] = {
        shared(0x00),
        {0x10, 0x1F, 0, "set higher column address",
         [](OledPanel& p, uint8_t c, Args) {
             if (c > 0x18) return p.error(commandError(c, "column address beyond 131"));
             p.setHigherColumn(c);
         }},
        {0x30, 0x33, 0, "set pump voltage", [](OledPanel&, uint8_t, Args) {}},
        shared(0x40),
        shared(0x81),
        {0xA0, 0xA1, 0, "set segment re-map", [](OledPanel& p, uint8_t c, Args) { p.segRemap_ = c == 0xA1; }},
        shared(0xA4),
        shared(0xA6),
        {0xA8, 0xA8, 1, "set multiplex ratio",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0xC0) != 0) p.error(commandError(c, "argument " + hex(a[0]) + " has bits beyond A[5:0]"));
             p.mux_ = static_cast<uint8_t>((a[0] & 0x3F) + 1);
         }},
        {0xAD, 0xAD, 1, "DC-DC control mode set",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & ~0x01) != 0x8A)
                 return p.error(commandError(c, "DC-DC setting " + hex(a[0]) + " is neither 8A nor 8B"));
             p.converterOn_ = (a[0] & 0x01) != 0;
         }},
        shared(0xAE),
        shared(0xB0),
        {0xC0, 0xCF, 0, "set COM output scan direction",
         [](OledPanel& p, uint8_t c, Args) { p.comRemap_ = (c & 0x08) != 0; }},
        shared(0xD3),
        shared(0xD5),
        shared(0xD9),
        {0xDA, 0xDA, 1, "set common pads hardware configuration",
         [](OledPanel& p, uint8_t c, Args a) {
             if ((a[0] & 0xEF) != 0x02)
                 p.error(commandError(c, "argument " + hex(a[0]) + " is not of the form 0b000x0010"));
             p.comPins_ = static_cast<uint8_t>(a[0] & 0x12);
         }},
        {0xDB, 0xDB, 1, "set VCOM deselect level", [](OledPanel& p, uint8_t, Args a) { p.vcomh_ = a[0]; }},
        {0xE0, 0xE0, 0, "read-modify-write",
         [](OledPanel& p, uint8_t, Args) {
             p.readModifyWrite_ = true;
             p.readModifyWriteColumn_ = p.column_;
         }},
        shared(0xE3),
        {0xEE, 0xEE, 0, "end",
         [](OledPanel& p, uint8_t, Args) {
             if (p.readModifyWrite_) p.column_ = p.readModifyWriteColumn_;
             p.readModifyWrite_ = false;
         }},
    };
    return commands;
}

const OledPanel::Command* OledPanel::findIn(std::span<const Command> commands, uint8_t opcode)
{
    for (const Command& command : commands)
        if (opcode >= command.first && opcode <= command.last) return &command;
    return nullptr;
}

GlassImage OledPanel::glass() const
{
    GlassImage image(glassColumns, type_.rows);
    if (!powered_ || !displayOn_ || !converterOn_) return image;
    const int columns = traits_->ramColumns;
    const bool remapOnScan = segRemap_ && !traits_->remapsOnWrite;
    // The scan runs over `mux_` lines. Line n shows RAM row n + start line; it is
    // driven on COM signal n - offset (C0), or mirrored within the scan (C8); the COM
    // pin configuration routes the signal to a pin, and the panel's wiring to a row.
    for (int line = 0; line < mux_; ++line) {
        const int ramRow = (line + startLine_) % comLines;
        const int signal = comRemap_ ? (mux_ - 1 - line + offset_) % comLines : (line - offset_ + comLines) % comLines;
        const int y = glassRowOfComPin(comPinOfSignal(signal, comPins_), type_.rows);
        if (y < 0) continue;
        for (int segment = 0; segment < columns; ++segment) {
            const int x = glassColumnOfSegment(segment, columns);
            if (x < 0) continue;
            const int stored = remapOnScan ? columns - 1 - segment : segment;
            const uint8_t byte = segments_[static_cast<size_t>(ramRow / 8 * columns + stored)];
            const bool on = entireOn_ || ((((byte >> (ramRow % 8)) & 1) != 0) != inverse_);
            if (type_.flipped) image.set(glassColumns - 1 - x, type_.rows - 1 - y, on);
            else image.set(x, y, on);
        }
    }
    return image;
}

}  // namespace sim
