// What the display driver sends the SSD1306 to set it up, one command write per byte:
// the tests, the soak and the fuzz target hold the driver's traffic to these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace runner::panel {

// Commands the driver also sends on their own: contrast (with its value), normal and
// inverse display.
inline constexpr uint8_t setContrast = 0x81;
inline constexpr uint8_t normalDisplay = 0xA6;
inline constexpr uint8_t inverseDisplay = 0xA7;

// Settings the power-up sequence gives, as the panel model reads them back: the
// arguments of the clock, contrast, pre-charge and VCOMH commands.
inline constexpr uint8_t clockDivide = 0xF0;
inline constexpr uint8_t contrast = 0xFF;
inline constexpr uint8_t precharge = 0x22;
inline constexpr uint8_t vcomhDeselect = 0x20;

// OLED_Init's power-up sequence, after its 100 ms wait: display off, clock, multiplex
// 64, no offset, start line 0, charge pump on, segment remap, COM scan remapped, COM
// pins alternative, contrast 255, pre-charge, VCOMH, display follows RAM, normal mode,
// horizontal addressing, page 0 column 0, display on.
inline constexpr std::array<uint8_t, 28> powerUpCommands{
    0xAE, 0xD5,          clockDivide, 0xA8, 0x3F,        0xD3,     0x00, 0x40,      0x8D, 0x14,
    0xA1, 0xC8,          0xDA,        0x12, setContrast, contrast, 0xD9, precharge, 0xDB, vcomhDeselect,
    0xA4, normalDisplay, 0x20,        0x00, 0xB0,        0x00,     0x10, 0xAF};

// What the driver sends before that sequence when it sets the panel up again after a
// failed write: commands that end any command a lost byte left waiting for its
// arguments, then scrolling off and the addressing window at its reset values.
inline constexpr std::array<uint8_t, 13> resetValueCommands{0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0x2E,
                                                            0x21, 0x00, 0x7F, 0x22, 0x00, 0x07};

}  // namespace runner::panel
