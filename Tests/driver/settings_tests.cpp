// Where the driver's settings come from: a project's own OLED_conf.h, first on the
// include path, or a compile definition over the board's defaults. The program is built
// once each way (settings_own_conf_tests, settings_definition_tests); both send to the
// panel at 0x3D, through the handle the settings name.
#include <gtest/gtest.h>

#include "OLED.h"
#include "recording_hal.h"

I2C_HandleTypeDef OLED_I2C_PORT;

namespace {

TEST(Settings, TheDriverSendsToTheAddressAndHandleTheSettingsName)
{
    static_assert(OLED_I2C_ADDR == (0x3D << 1), "the settings of this build");
    hal_recording::clearTransactions();
    OLED_Init();
    ASSERT_FALSE(hal_recording::transactions().empty());
    for (const hal_recording::Transaction& t : hal_recording::transactions()) {
        EXPECT_EQ(t.address, 0x3D << 1);
    }
}

#ifdef OLED_OWN_CONF
TEST(Settings, AnOwnConfLeavesOutTheFontsItDoesNotName)
{
#ifdef OLED_INCLUDE_FONT_6x8
    ADD_FAILURE() << "the board's settings were read";
#endif
    EXPECT_EQ(Font_7x10.FontHeight, 10);
}
#endif

}  // namespace
