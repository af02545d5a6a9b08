#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "sent_frame.h"

#include "OLED.h"
#include "recording_hal.h"

namespace test_support {

using hal_recording::clearTransactions;
using hal_recording::Transaction;
using hal_recording::transactions;

namespace {
constexpr uint8_t commandControl = 0x00;
constexpr uint8_t dataControl = 0x40;
constexpr uint8_t pageAddressCommand = 0xB0;  // 0xB0..0xB7: page start address
constexpr uint8_t pageAddressMask = 0xF8;
}  // namespace

sim::Image sentFrame()
{
    clearTransactions();
    OLED_UpdateScreen();
    std::array<uint8_t, sim::Image::pageBytes(OLED_HEIGHT)> pages{};
    int page = -1;
    for (const Transaction& t : transactions()) {
        if (t.control == commandControl && t.bytes.size() == 1 && (t.bytes[0] & pageAddressMask) == pageAddressCommand)
            page = t.bytes[0] & ~pageAddressMask;
        if (t.control != dataControl) continue;
        if (page < 0) throw std::runtime_error("display data sent before any page address");
        if (page >= OLED_HEIGHT / 8) throw std::runtime_error("display data sent to page " + std::to_string(page));
        if (t.bytes.size() != OLED_WIDTH)
            throw std::runtime_error("page " + std::to_string(page) + " sent as " + std::to_string(t.bytes.size()) +
                                     " bytes, not 128");
        std::copy(t.bytes.begin(), t.bytes.end(), pages.begin() + page * OLED_WIDTH);
    }
    clearTransactions();
    return sim::Image::fromPages(pages);
}

}  // namespace test_support
