#include "frame_transfer.h"

#include <algorithm>
#include <array>

#include "sim/board_wiring.h"

namespace soak {

bool toPanel(const sim::BusTransaction& t) { return t.address == sim::wiring::panelAddress && !t.read && t.allAcked(); }

bool isCommand(const sim::BusTransaction& t, uint8_t command)
{
    return toPanel(t) && t.bytes.size() == 2 && t.bytes[0] == 0x00 && t.bytes[1] == command;
}

std::optional<sim::Image> readFrame(std::span<const sim::BusTransaction> log, size_t& at)
{
    if (log.size() < at + frameTransfers) return std::nullopt;
    std::array<uint8_t, sim::Image::pageBytes()> pages{};
    for (int page = 0; page < 8; ++page, at += 4) {
        const sim::BusTransaction& data = log[at + 3];
        if (!isCommand(log[at], static_cast<uint8_t>(0xB0 + page)) || !isCommand(log[at + 1], 0x00) ||
            !isCommand(log[at + 2], 0x10) || !toPanel(data) || data.bytes.size() != 129 || data.bytes[0] != 0x40)
            return std::nullopt;
        std::copy(data.bytes.begin() + 1, data.bytes.end(), pages.begin() + page * 128);
    }
    return sim::Image::fromPages(pages);
}

std::optional<std::string> glassDiffers(const sim::Image& glass, const sim::Image& sent, bool inverse)
{
    if (!glass.sameSize(sent)) return "the glass is " + glass.sizeText() + ", the frame sent " + sent.sizeText();
    for (int y = 0; y < glass.height(); ++y)
        for (int x = 0; x < glass.width(); ++x)
            if (glass.at(x, y) != (sent.at(x, y) != inverse))
                return "the glass differs from the frame sent at (" + std::to_string(x) + ", " + std::to_string(y) +
                       ")";
    return std::nullopt;
}

}  // namespace soak
