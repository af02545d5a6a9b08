#include "sim/board.h"

#include "sim/board_wiring.h"

namespace sim {

// The board ties the panel's SA0 low: it answers at the controller's own address.
static_assert(wiring::panelAddress == OledPanel::defaultAddress, "the panel's address on the board");

Board::Board() { i2c.attach(wiring::panelAddress, panel); }

void Board::removePanel() { i2c.detach(wiring::panelAddress); }

void Board::stickBus()
{
    i2c.holdBusy(UINT64_MAX);
    gpio.driveInput(wiring::i2cSda, false);
}

void Board::releaseBus()
{
    i2c.releaseBusy();
    gpio.releaseInput(wiring::i2cSda);
}

void Board::reset()
{
    clock.reset();
    gpio.reset();
    i2c.reset();
    panel.reset();
    i2c.attach(wiring::panelAddress, panel);
}

}  // namespace sim
