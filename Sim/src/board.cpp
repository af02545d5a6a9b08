#include "sim/board.h"

namespace sim {

namespace {
constexpr int sdaPin = 7;  // PB7, I2C1 SDA
}

Board::Board() { i2c.attach(Ssd1306::defaultAddress, panel); }

void Board::removePanel() { i2c.detach(Ssd1306::defaultAddress); }

void Board::stickBus()
{
    i2c.holdBusy(UINT64_MAX);
    gpio.port('B').driveInput(sdaPin, false);
}

void Board::releaseBus()
{
    i2c.releaseBusy();
    gpio.port('B').releaseInput(sdaPin);
}

void Board::reset()
{
    clock.reset();
    gpio.reset();
    i2c.reset();
    panel.reset();
    i2c.attach(Ssd1306::defaultAddress, panel);
}

}  // namespace sim
