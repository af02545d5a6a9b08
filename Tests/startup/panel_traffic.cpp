#include "panel_traffic.h"

#include <gtest/gtest.h>

#include "runner/panel_set_up.h"
#include "sim/board_wiring.h"

namespace startup_test {

const std::vector<uint8_t> powerUpCommands(runner::panel::powerUpCommands.begin(),
                                           runner::panel::powerUpCommands.end());

std::vector<PanelWrite> panelWrites(std::span<const sim::BusTransaction> log)
{
    std::vector<PanelWrite> writes;
    for (const sim::BusTransaction& t : log) {
        EXPECT_EQ(t.address, sim::wiring::panelAddress);
        EXPECT_FALSE(t.read);
        if (t.bytes.empty()) {
            writes.push_back({0xFF, {}});  // nothing after the address
            continue;
        }
        writes.push_back({t.bytes[0], std::vector<uint8_t>(t.bytes.begin() + 1, t.bytes.end())});
    }
    return writes;
}

std::vector<PanelWrite> powerUpWrites()
{
    std::vector<PanelWrite> writes;
    for (uint8_t c : powerUpCommands) writes.push_back({0x00, {c}});
    return writes;
}

std::vector<PanelWrite> frameWrites(std::span<const uint8_t, 1024> frame)
{
    std::vector<PanelWrite> writes;
    for (int page = 0; page < 8; ++page) {
        writes.push_back({0x00, {static_cast<uint8_t>(0xB0 + page)}});
        writes.push_back({0x00, {0x00}});
        writes.push_back({0x00, {0x10}});
        writes.push_back({0x40, std::vector<uint8_t>(frame.begin() + page * 128, frame.begin() + page * 128 + 128)});
    }
    return writes;
}

}  // namespace startup_test
