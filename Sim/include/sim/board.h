// The simulated board: clock, GPIO ports, the I2C1 bus and the panel at 0x3C.
#pragma once

#include "sim/clock.h"
#include "sim/gpio.h"
#include "sim/i2c_bus.h"
#include "sim/oled_panel.h"

namespace sim {

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Clock clock;
    Gpio gpio;
    I2cBus i2c;
    OledPanel panel;

    // Detach the panel: nothing answers on the bus.
    void removePanel();
    // SDA held low from now on.
    void stickBus();
    // SDA let go again.
    void releaseBus();
    // Power-up state of everything, panel attached.
    void reset();
};

}  // namespace sim
