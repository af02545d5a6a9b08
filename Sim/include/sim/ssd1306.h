// The SSD1306 controller and the glass of this board's 128 x 64 panel, as the
// datasheet describes them: control bytes, the full command set with argument lengths,
// the display RAM with its three addressing modes, and the output stage (remap, scan
// direction, multiplex, offset, start line, contrast, inverse, entire display on,
// display on/off, charge pump).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/i2c_bus.h"

namespace sim {

// What a person sees: 128 x 64 pixels, true = lit.
struct GlassImage {
    static constexpr int width = 128;
    static constexpr int height = 64;
    std::array<bool, width * height> lit{};
    bool at(int x, int y) const { return lit[static_cast<size_t>(y * width + x)]; }
    bool operator==(const GlassImage&) const = default;
};

enum class AddressingMode : uint8_t { Horizontal = 0, Vertical = 1, Page = 2 };

class Ssd1306 : public I2cDevice {
public:
    static constexpr uint8_t defaultAddress = 0x3C;

    Ssd1306();

    void start() override;
    bool write(uint8_t byte) override;
    void stop() override;

    // Display RAM: 8 pages of 128 columns; bit n of a byte is row 8 * page + n.
    std::span<const uint8_t, 1024> ram() const { return ram_; }
    uint8_t ram(int page, int column) const { return ram_[static_cast<size_t>(page * 128 + column)]; }

    // The picture on the glass, the way this board's panel is mounted (the firmware's
    // start-up settings show an upright picture). Dark while the display is off or
    // the charge pump is disabled.
    GlassImage glass() const;

    // Every protocol error since reset: unknown command, missing argument, data or
    // command bytes where they cannot be, ...
    const std::vector<std::string>& protocolErrors() const { return errors_; }

    // Controller settings, for tests.
    bool displayOn() const { return displayOn_; }
    bool inverse() const { return inverse_; }
    bool entireDisplayOn() const { return entireOn_; }
    bool chargePump() const { return chargePump_; }
    uint8_t contrast() const { return contrast_; }
    AddressingMode addressingMode() const { return mode_; }
    bool segmentRemap() const { return segRemap_; }
    bool comScanRemapped() const { return comRemap_; }
    uint8_t multiplexRatio() const { return mux_; }  // 16..64
    uint8_t displayOffset() const { return offset_; }
    uint8_t startLine() const { return startLine_; }
    uint8_t comPins() const { return comPins_; }     // the DA argument

    // Power-on reset state (RAM keeps random contents on a real chip; here zero).
    void reset();

private:
    std::array<uint8_t, 1024> ram_{};
    std::vector<std::string> errors_;
    // Settings, reset values from the datasheet.
    bool displayOn_ = false, inverse_ = false, entireOn_ = false, chargePump_ = false;
    bool segRemap_ = false, comRemap_ = false;
    uint8_t contrast_ = 0x7F, mux_ = 64, offset_ = 0, startLine_ = 0, comPins_ = 0x12;
    AddressingMode mode_ = AddressingMode::Page;
    // Parser and address pointers: the implementation's own.
    std::array<uint8_t, 8> pending_{};
    int pendingCount_ = 0;
    int pendingNeeded_ = 0;
    bool firstByte_ = true;
    bool continuation_ = false;
    bool dataMode_ = false;
    uint8_t page_ = 0, column_ = 0;
    uint8_t colStart_ = 0, colEnd_ = 127, pageStart_ = 0, pageEnd_ = 7;
};

}  // namespace sim
