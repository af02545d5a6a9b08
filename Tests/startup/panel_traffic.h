// What the display driver puts on the bus, checked against the log of the simulated bus.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/i2c_bus.h"

namespace startup_test {

// The power-up command sequence, one command write per byte.
extern const std::vector<uint8_t> powerUpCommands;

// One transaction to the panel's address: its control byte and the bytes after it.
struct PanelWrite {
    uint8_t control;
    std::vector<uint8_t> payload;
    bool operator==(const PanelWrite&) const = default;
};

// The transactions of the log as panel writes (the panel's address expected on each).
std::vector<PanelWrite> panelWrites(std::span<const sim::BusTransaction> log);

// The 28 command writes of the power-up sequence.
std::vector<PanelWrite> powerUpWrites();

// The 32 transactions of one full frame sending `frame` (1024 bytes, page layout).
std::vector<PanelWrite> frameWrites(std::span<const uint8_t, 1024> frame);

}  // namespace startup_test

namespace startup_test {

// A fresh simulated board with the tick running and I2C1 set up as start-up leaves it
// before OLED_Init. True when HAL_I2C_Init succeeded.
bool readyForDisplay();

// Draws a test picture into the frame buffer, in place of what it held: a frame round
// the panel, a line and a pixel, not symmetric under any mirror.
void drawPicture();

}  // namespace startup_test
