// The panels users have, as the controllers' datasheets describe them: the SSD1306 of
// this board's 128 x 64 panel and of 128 x 32 panels, and the SH1106 of the 1.3"
// 128 x 64 modules, each either way up. Control bytes, each controller's command set
// with argument lengths, the display RAM (SSD1306: 128 columns, three addressing
// modes; SH1106: 132 columns, page addressing alone), and the output stage (remap,
// scan direction, multiplex, offset, start line, contrast, inverse, entire display on,
// display on/off, charge pump or DC-DC converter), through the glass's wiring.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/i2c_bus.h"
#include "sim/image.h"

namespace sim {

// What a person sees on the glass.
using GlassImage = Image;

enum class AddressingMode : uint8_t { Horizontal = 0, Vertical = 1, Page = 2 };

// The controllers the model knows; each has its traits (OledPanel::traitsOf), and the
// model asks them, never which controller it is.
enum class Controller : uint8_t { Ssd1306, Sh1106 };

// Which panel: its controller, the rows of its 128-column glass, and whether it is
// mounted upside down (the glass turned 180 degrees).
struct PanelType {
    Controller controller = Controller::Ssd1306;
    int rows = 64;  // 64 or 32 (SSD1306 only)
    bool flipped = false;

    int ramColumns() const;
    // "ssd1306-128x64", "ssd1306-128x32" or "sh1106-128x64", with "-flipped" when
    // mounted upside down.
    std::string name() const;
    static std::optional<PanelType> fromName(std::string_view name);
    // Every panel, by name, unflipped first.
    static std::span<const PanelType> all();
    bool operator==(const PanelType&) const = default;
};

class OledPanel : public I2cDevice {
public:
    // The 7-bit address with SA0 low (0x3D with SA0 high); the same on both controllers.
    static constexpr uint8_t defaultAddress = 0x3C;
    static constexpr int glassWidth = 128;

    // One entry of a controller's command set: opcodes first..last, the argument bytes
    // that follow, and what the controller does once it has them all.
    struct Command {
        uint8_t first, last;
        int argumentCount;
        const char* name;
        void (*action)(OledPanel& panel, uint8_t opcode, std::span<const uint8_t> args);
    };

    // What sets one controller apart, from its datasheet.
    struct Traits {
        std::string_view name;  // as panel names start: "ssd1306"
        int ramColumns;         // per page; the glass's 128 face the middle ones
        // Every command it knows; a byte that no entry covers is an unknown command.
        // Addressing modes, windows and scrolling are there or not.
        std::span<const Command> commands;
        // The glass's supply after reset: the SSD1306's charge pump is off, the SH1106's
        // DC-DC converter on.
        bool converterOnAfterReset;
        // The segment remap (A0/A1) acts as data is written (SSD1306), or as the RAM is
        // scanned (SH1106).
        bool remapsOnWrite;
        // In page addressing, past the last column: back to the start column (SSD1306),
        // or the column stays (SH1106).
        bool pageColumnWraps;
        // The RAM after a reset: noise from a fixed seed, for the columns outside the
        // glass's window to show (SH1106), or zero.
        bool noiseInRamAfterReset;
    };
    // Every controller has its traits: a controller without a case here does not build.
    static const Traits& traitsOf(Controller controller);

    explicit OledPanel(PanelType type = {});

    void start() override;
    bool write(uint8_t byte) override;
    bool takesRuns() const override { return true; }
    // Runs of display data go straight into RAM, a page's stretch at a time.
    size_t writeRun(std::span<const uint8_t> bytes) override;
    void stop() override;

    const PanelType& type() const { return type_; }
    const Traits& traits() const { return *traits_; }
    int glassHeight() const { return type_.rows; }

    // Display RAM: 8 pages of 128 columns (SH1106: 132); bit n of a byte is row
    // 8 * page + n. Indexed by column address, the way the master writes it: the byte
    // last written at (page, column) under the current segment remap. (On the SSD1306
    // the remap acts when data is written, as its datasheet says: switching A0/A1
    // afterwards changes which segment a stored byte drives, so the glass keeps its
    // picture while this view mirrors. The SH1106 applies it as it scans.)
    std::span<const uint8_t> ram() const
    {
        return std::span<const uint8_t>(ram_).first(static_cast<size_t>(8 * traits_->ramColumns));
    }
    uint8_t ram(int page, int column) const { return ram_[static_cast<size_t>(page * traits_->ramColumns + column)]; }

    // The picture on the glass at the glass's own size (128 x 64 or 128 x 32), the way
    // the panel is mounted: upright for the firmware's start-up settings on this
    // board's panel, turned 180 degrees on a flipped one. Dark while the display is
    // off or the charge pump (SH1106: DC-DC converter) is off.
    GlassImage glass() const;

    // Every protocol error since reset: unknown command, missing argument, data or
    // command bytes where they cannot be, ...
    const std::vector<std::string>& protocolErrors() const { return errors_; }
    // Valid commands whose effect the model does not draw (scrolling).
    const std::vector<std::string>& notices() const { return notices_; }

    // Controller settings, for tests.
    bool displayOn() const { return displayOn_; }
    bool inverse() const { return inverse_; }
    bool entireDisplayOn() const { return entireOn_; }
    // The DC-DC converter that supplies the glass: the SSD1306's charge pump (off after
    // reset) or the SH1106's DC-DC converter (on after reset).
    bool converterOn() const { return converterOn_; }
    uint8_t contrast() const { return contrast_; }
    AddressingMode addressingMode() const { return mode_; }
    bool segmentRemap() const { return segRemap_; }
    bool comScanRemapped() const { return comRemap_; }
    uint8_t multiplexRatio() const { return mux_; }  // 16..64
    uint8_t displayOffset() const { return offset_; }
    uint8_t startLine() const { return startLine_; }
    uint8_t comPins() const { return comPins_; }          // the DA argument
    uint8_t clockDivide() const { return clockDivide_; }  // the D5 argument
    uint8_t precharge() const { return precharge_; }      // the D9 argument
    uint8_t vcomhDeselect() const { return vcomh_; }      // the DB argument
    bool scrolling() const { return scrolling_; }
    // The RAM address pointer: where the next data byte goes.
    uint8_t pagePointer() const { return page_; }
    uint8_t columnPointer() const { return column_; }

    // Power-on reset state. RAM keeps random contents on a real chip; here zero on the
    // SSD1306 and noise from a fixed seed on the SH1106, whose two columns outside the
    // glass's window then show as noise when a firmware writes the first 128.
    void reset();

    // The panel's supply. Cut: the controller acknowledges nothing, not even its
    // address, and the glass is dark. Back: the controller is in its reset state
    // (display off, charge pump off, default settings) and its RAM holds noise, so
    // the glass stays dark until the panel is set up again. The protocol error log
    // goes on.
    void setPowered(bool on);
    bool powered() const { return powered_; }
    bool present() const override { return powered_; }

private:
    void control(uint8_t byte);
    void command(uint8_t byte);
    const Command* findCommand(uint8_t opcode) const;
    static const Command* findIn(std::span<const Command> commands, uint8_t opcode);
    static std::span<const Command> ssd1306Commands();
    static std::span<const Command> sh1106Commands();
    void data(uint8_t byte);
    size_t dataAlongPage(std::span<const uint8_t> bytes);
    void advancePointer();
    void refreshRamView();
    void fillRamWithNoise();
    bool remapsOnWrite() const;
    int segmentOfColumn(int column) const;
    void setLowerColumn(uint8_t opcode);
    void setHigherColumn(uint8_t opcode);
    void error(std::string message) { errors_.push_back(std::move(message)); }

    static constexpr size_t ramCapacity = 8 * 132;
    PanelType type_;
    const Traits* traits_;
    bool powered_ = true;
    std::array<uint8_t, ramCapacity> segments_{};  // the RAM itself, in segment order
    std::array<uint8_t, ramCapacity> ram_{};       // the same, by column address (see ram())
    std::vector<std::string> errors_;
    std::vector<std::string> notices_;
    // Settings, reset values from the datasheet.
    bool displayOn_ = false, inverse_ = false, entireOn_ = false, converterOn_ = false;
    bool segRemap_ = false, comRemap_ = false, scrolling_ = false;
    uint8_t contrast_ = 0x7F, mux_ = 64, offset_ = 0, startLine_ = 0, comPins_ = 0x12;
    uint8_t clockDivide_ = 0x80, precharge_ = 0x22, vcomh_ = 0x20;
    AddressingMode mode_ = AddressingMode::Page;
    // Byte stream: a control byte, then commands (with their argument bytes, which
    // may come in later transactions) or display data.
    bool expectControl_ = true;
    bool singleByte_ = false;  // Co = 1: one byte, then a new control byte
    bool dataMode_ = false;    // D/C#
    uint8_t pendingCommand_ = 0;
    std::array<uint8_t, 6> args_{};
    int argCount_ = 0;
    int argsNeeded_ = 0;
    // Address pointer and windows.
    uint8_t page_ = 0, column_ = 0;
    uint8_t pageColumnLow_ = 0, pageColumnHigh_ = 0;  // page mode start column, 00-0F / 10-1F
    uint8_t colStart_ = 0, colEnd_ = 127, pageStart_ = 0, pageEnd_ = 7;
    uint8_t readModifyWriteColumn_ = 0;  // SH1106: where E0 was sent, for EE
    bool readModifyWrite_ = false;
};

}  // namespace sim
