#include "frame.h"

#include <gtest/gtest.h>

#include "OLED.h"
#include "recording_hal.h"

namespace test_support {

Frame sentFrame()
{
    clearTransactions();
    OLED_UpdateScreen();
    Frame frame;
    int page = -1;
    for (const auto& t : transactions()) {
        if (t.control == 0x00 && t.bytes.size() == 1 && (t.bytes[0] & 0xF8) == 0xB0) page = t.bytes[0] & 0x07;
        if (t.control != 0x40) continue;
        EXPECT_EQ(t.bytes.size(), 128u);
        EXPECT_GE(page, 0);
        for (int x = 0; x < 128 && x < static_cast<int>(t.bytes.size()); ++x)
            for (int bit = 0; bit < 8; ++bit)
                frame.set(x, page * 8 + bit, (t.bytes[static_cast<size_t>(x)] >> bit) & 1);
    }
    clearTransactions();
    return frame;
}

}  // namespace test_support
