// GPIO ports: what a pin reads, and the history of configuration and level changes.
#include <gtest/gtest.h>

#include "sim/gpio.h"

namespace {

using sim::PinConfig;
using sim::PinMode;
using sim::PinPull;

TEST(Gpio, PinReadsItsOutputTheOutsideOrItsPull)
{
    struct Case {
        const char* what;
        PinConfig config;
        bool odr;
        int driven;  // -1: nobody drives the pin
        bool reads;
    };
    const PinConfig input{};
    const PinConfig pullDown{PinMode::Input, false, PinPull::Down};
    const PinConfig pushPull{PinMode::Output};
    const PinConfig openDrain{PinMode::Output, true};
    const PinConfig analog{PinMode::Analog};
    const PinConfig i2cPin{PinMode::Alternate, true, PinPull::Up, 3, 4};
    // Push-pull rows drive the pin against the output, and the output wins. On an open-drain pin a
    // low from either side wins. The analog pin reads low even when driven high. The idle I2C row
    // has its output bit low and still reads high, so in alternate mode that bit does not pull the
    // line down.
    for (const Case& c : {
             Case{"input, undriven: the board's pull-up", input, false, -1, true},
             Case{"input, button pressed", input, false, 0, false},
             Case{"input with pull-down, undriven", pullDown, false, -1, false},
             Case{"push-pull output high", pushPull, true, 0, true},
             Case{"push-pull output low", pushPull, false, 1, false},
             Case{"open-drain output low", openDrain, false, 1, false},
             Case{"open-drain output released", openDrain, true, 0, false},
             Case{"analog", analog, false, 1, false},
             Case{"I2C line held low by a device", i2cPin, false, 0, false},
             Case{"I2C line idle", i2cPin, false, -1, true},
         }) {
        // A new port for each row, so a level driven in one row cannot leak into an undriven one.
        sim::GpioPort port('B');
        port.configure(3, c.config, 0);
        port.writeOutput(3, c.odr, 0);
        if (c.driven >= 0) port.driveInput(3, c.driven != 0);
        EXPECT_EQ(port.inputLevel(3), c.reads) << c.what;
        EXPECT_EQ((port.idr() >> 3) & 1U, c.reads ? 1U : 0U) << c.what;
    }
}

TEST(Gpio, HistoryKeepsEveryChangeAndOnlyChanges)
{
    sim::Gpio gpio;
    std::vector<sim::PinEvent> heard;
    gpio.setListener([&](const sim::PinEvent& e) { heard.push_back(e); });

    // A new port starts with its outputs low, so this write changes nothing and leaves no event.
    gpio.port('D').writeOutput(4, false, 10);  // already low: nothing happens
    gpio.port('D').configure(4, PinConfig{PinMode::Output}, 20);
    gpio.port('D').configure(4, PinConfig{PinMode::Output}, 25);  // unchanged
    gpio.port('D').writeOutput(4, true, 30);
    // Both ports feed one history in call order, so this becomes the third event, after the two
    // from port D.
    gpio.port('B').writeOutput(15, true, 40);

    const auto& h = gpio.history();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].kind, sim::PinEvent::Kind::Config);
    EXPECT_EQ(h[0].timeNs, 20u);
    EXPECT_EQ(h[0].port, 'D');
    EXPECT_EQ(h[0].config.mode, PinMode::Output);
    EXPECT_FALSE(h[0].level);
    EXPECT_EQ(h[1].kind, sim::PinEvent::Kind::Level);
    EXPECT_TRUE(h[1].level);
    EXPECT_EQ(h[1].timeNs, 30u);
    EXPECT_EQ(h[2].port, 'B');
    EXPECT_EQ(h[2].pin, 15);
    EXPECT_EQ(heard.size(), 3u);
    // Bit 4 alone is set: the write to pin 15 went to port B.
    EXPECT_EQ(gpio.port('D').odr(), 0x0010);

    gpio.reset();
    EXPECT_TRUE(gpio.history().empty());
    EXPECT_EQ(gpio.port('D').odr(), 0);
    EXPECT_THROW(gpio.port('I'), std::out_of_range);
    // Pins run from 0 to 15, as the write to pin 15 above shows, so 16 is the first one refused.
    EXPECT_THROW(gpio.port('A').writeOutput(16, true, 0), std::out_of_range);
}

}  // namespace
