// The STM32F405's peripherals that the rig models: one row each, in the order they
// are reset. A model gets what it needs of the board and of the other models here, as
// arguments of its constructor.
#include "chip.h"
#include "peripherals/gpio.h"
#include "peripherals/i2c_master.h"
#include "peripherals/power_flash.h"
#include "peripherals/rcc.h"
#include "sim/board.h"
#include "sim/board_wiring.h"
#include "stm32f405_register_map.h"

namespace emu {

void addPeripherals(Chip& chip, const ChipWiring& wiring)
{
    sim::Board& board = wiring.board;
    Rcc& rcc = chip.add<Rcc>({.base = RCC_BASE});
    chip.clockedBy(rcc);
    chip.add<Pwr>({.base = PWR_BASE, .gate = Rcc::pwr});
    chip.add<FlashInterface>({.base = FLASH_R_BASE});
    chip.add<GpioModel>({.base = GPIOB_BASE, .gate = Rcc::gpioB}, 'B', board.gpio.port('B'), wiring.time);
    chip.add<GpioModel>({.base = GPIOD_BASE, .gate = Rcc::gpioD}, 'D', board.gpio.port('D'), wiring.time);
    chip.add<I2cMaster>({.base = I2C1_BASE, .irqs = {I2C1_EV_IRQn, I2C1_ER_IRQn}, .gate = Rcc::i2c1}, board.i2c,
                        board.gpio.port(sim::wiring::i2cScl.port), rcc, wiring.time);
}

}  // namespace emu
