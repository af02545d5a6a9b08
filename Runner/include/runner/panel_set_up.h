// What the display driver sends the SSD1306 to set it up, one command write per byte:
// the tests, the soak and the fuzz target hold the driver's traffic to these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace runner::panel {

// OLED_Init's power-up sequence, after its 100 ms wait: display off, clock, multiplex
// 64, no offset, start line 0, charge pump on, segment remap, COM scan remapped, COM
// pins alternative, contrast 255, pre-charge, VCOMH, display follows RAM, normal mode,
// horizontal addressing, page 0 column 0, display on.
inline constexpr std::array<uint8_t, 28> powerUpCommands{0xAE, 0xD5, 0xF0, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14,
                                                         0xA1, 0xC8, 0xDA, 0x12, 0x81, 0xFF, 0xD9, 0x22, 0xDB, 0x20,
                                                         0xA4, 0xA6, 0x20, 0x00, 0xB0, 0x00, 0x10, 0xAF};

// What the driver sends before that sequence when it sets the panel up again after a
// failed write: commands that end any command a lost byte left waiting for its
// arguments, then scrolling off and the addressing window at its reset values.
inline constexpr std::array<uint8_t, 13> resetValueCommands{0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0x2E,
                                                            0x21, 0x00, 0x7F, 0x22, 0x00, 0x07};

}  // namespace runner::panel
