// The wiring that host-side code takes from sim/board_wiring.h is the firmware's own:
// every pin label of the main header names the same pin, the I2C1 set-up routes the
// bus to the same pins and alternate function, and the driver talks to the same
// address. Change one without the other and this fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "main.h"
#include "sim/board_wiring.h"

namespace {

using sim::wiring::LabelledPin;

struct FirmwarePin {
    std::string_view label;
    const GPIO_TypeDef* port;
    uint16_t mask;
};
#define FIRMWARE_PIN(label) \
    FirmwarePin { #label, label##_GPIO_Port, label##_Pin }

// Ports A to H lie 0x400 apart from GPIOA on.
sim::Pin asWired(const FirmwarePin& p)
{
    const auto offset = reinterpret_cast<uintptr_t>(p.port) - GPIOA_BASE;
    const int number = std::has_single_bit(p.mask) ? std::countr_zero(p.mask) : -1;  // a label names one pin
    return {static_cast<char>('A' + offset / 0x400U), number};
}

TEST(BoardWiring, EveryPinLabelOfTheFirmwareNamesTheWiredPin)
{
    const FirmwarePin firmware[] = {
        FIRMWARE_PIN(HMI_BTN_1), FIRMWARE_PIN(HMI_BTN_2), FIRMWARE_PIN(HMI_BTN_3), FIRMWARE_PIN(HMI_BTN_4),
        FIRMWARE_PIN(HMI_BTN_5), FIRMWARE_PIN(HMI_SW_1),  FIRMWARE_PIN(HMI_SW_2),  FIRMWARE_PIN(HMI_SW_3),
        FIRMWARE_PIN(HMI_SW_4),  FIRMWARE_PIN(HMI_LED_1), FIRMWARE_PIN(HMI_LED_2), FIRMWARE_PIN(HMI_LED_3),
        FIRMWARE_PIN(HMI_LED_4),
    };
    std::vector<LabelledPin> wired(sim::wiring::inputs.begin(), sim::wiring::inputs.end());
    wired.insert(wired.end(), sim::wiring::leds.begin(), sim::wiring::leds.end());
    ASSERT_EQ(wired.size(), std::size(firmware));
    for (const FirmwarePin& f : firmware) {
        SCOPED_TRACE(std::string(f.label));
        const auto w =
            std::find_if(wired.begin(), wired.end(), [&f](const LabelledPin& p) { return p.label == f.label; });
        ASSERT_NE(w, wired.end()) << "not in the wiring";
        EXPECT_EQ(asWired(f).name(), w->pin.name());
    }
}

TEST(BoardWiring, TheFirmwareRoutesI2c1ToTheWiredBusPinsAndAddressesTheWiredPanel)
{
    hal_sim::reset();
    I2C_HandleTypeDef handle{};
    handle.Instance = I2C1;
    HAL_I2C_MspInit(&handle);
    const sim::Gpio& gpio = hal_sim::board().gpio;
    for (const sim::Pin pin : {sim::wiring::i2cScl, sim::wiring::i2cSda}) {
        SCOPED_TRACE(pin.name());
        EXPECT_EQ(gpio.config(pin).mode, sim::PinMode::Alternate);
        EXPECT_TRUE(gpio.config(pin).openDrain);
        EXPECT_EQ(gpio.config(pin).alternate, sim::wiring::i2cAlternateFunction);
    }
    EXPECT_EQ(GPIO_AF4_I2C1, sim::wiring::i2cAlternateFunction);
    EXPECT_EQ(OLED_I2C_ADDR, sim::wiring::panelAddress << 1);  // the driver passes the 8-bit form
}

}  // namespace
