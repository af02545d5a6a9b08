// The display driver's frame buffer and bus traffic, as seen on the bus.
#include <gtest/gtest.h>

#include "OLED.h"
#include "frame.h"
#include "recording_hal.h"

using namespace test_support;
using namespace hal_recording;

namespace {

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        OLED_Fill(BLACK);
        clearTransactions();
    }
};

TEST_F(Driver, PixelAddressingFollowsThePageLayout)
{
    struct Case {
        uint8_t x, y;
        size_t byte;
        int bit;
    };
    for (const Case c : {Case{0, 0, 0, 0}, {0, 7, 0, 7}, {0, 8, 128, 0}, {5, 9, 133, 1}, {127, 63, 1023, 7}}) {
        OLED_Fill(BLACK);
        OLED_DrawPixel(c.x, c.y, WHITE);
        clearTransactions();
        OLED_UpdateScreen();
        const auto& page = transactions()[c.byte / 128 * 4 + 3].bytes;
        EXPECT_EQ(page[c.byte % 128], 1 << c.bit) << int(c.x) << "," << int(c.y);
    }
}

TEST_F(Driver, PixelsOffThePanelAreIgnored)
{
    for (int v = 128; v <= 255; ++v) OLED_DrawPixel(static_cast<uint8_t>(v), 0, WHITE);
    for (int v = 64; v <= 255; ++v) OLED_DrawPixel(0, static_cast<uint8_t>(v), WHITE);
    EXPECT_EQ(sentFrame().litCount(), 0);
}

TEST_F(Driver, AnyColourButWhiteDarkens)
{
    OLED_Fill(WHITE);
    OLED_DrawPixel(3, 3, static_cast<OLED_Color>(2));
    OLED_DrawPixel(4, 3, BLACK);
    OLED_DrawPixel(4, 3, BLACK);
    Frame f = sentFrame();
    EXPECT_EQ(f.litCount(), 128 * 64 - 2);
    EXPECT_FALSE(f.at(3, 3));
    OLED_Fill(static_cast<OLED_Color>(2));
    EXPECT_EQ(sentFrame().litCount(), 0);
}

TEST_F(Driver, UpdateScreenSendsEightPagesOfFourTransactions)
{
    OLED_DrawPixel(0, 8, WHITE);
    OLED_UpdateScreen();
    const auto& t = transactions();
    ASSERT_EQ(t.size(), 32u);
    for (size_t p = 0; p < 8; ++p) {
        const std::vector<std::vector<uint8_t>> expected{{static_cast<uint8_t>(0xB0 + p)}, {0x00}, {0x10}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(t[p * 4 + i].address, 0x78);
            EXPECT_EQ(t[p * 4 + i].control, 0x00);
            EXPECT_EQ(t[p * 4 + i].bytes, expected[i]);
        }
        EXPECT_EQ(t[p * 4 + 3].control, 0x40);
        ASSERT_EQ(t[p * 4 + 3].bytes.size(), 128u);
        EXPECT_EQ(t[p * 4 + 3].bytes[0], p == 1 ? 0x01 : 0x00);
    }
}

}  // namespace
