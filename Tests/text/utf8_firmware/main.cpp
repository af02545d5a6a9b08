/* Text beyond ASCII in a font of the firmware's own (Font_Unifont: Latin-1 and Greek
 * from GNU Unifont, made by oled_add_font), written once after OLED_Init:
 *   row 0   a greeting in German and Greek, underlined as wide as OLED_StringWidth says
 *   row 16  a character the font lacks (the euro sign) and a malformed sequence, each
 *           drawn as the replacement glyph, between ASCII and Latin-1
 *   row 32  the Greek alphabet, cut where the panel ends
 *   row 48  the character that row 32 stopped at, as OLED_WriteString returned it */
#include "main.h"
#include "../../runner/test_board.h"
#include "Font_Unifont.h"
#include "OLED.h"

I2C_HandleTypeDef hi2c1;

int main(void)
{
    (void)HAL_Init();
    TestBoard_Init(0);
    OLED_Init();

    static const char greeting[] = "Grüße, Ελλάδα!";
    OLED_SetCursor(0, 0);
    (void)OLED_WriteString(greeting, Font_Unifont, WHITE);
    const uint16_t width = OLED_StringWidth(greeting, Font_Unifont);
    OLED_DrawLine(0, 15, (uint8_t)(width - 1), 15, WHITE);

    OLED_SetCursor(0, 16);
    (void)OLED_WriteString("1€ (\xC3) ½", Font_Unifont, WHITE);

    OLED_SetCursor(0, 32);
    const uint32_t stopped = OLED_WriteString("αβγδεζηθικλμνξοπρστυφχψω", Font_Unifont, WHITE);

    OLED_SetCursor(0, 48);
    (void)OLED_WriteString("stop: ", Font_Unifont, WHITE);
    (void)OLED_WriteChar(stopped, Font_Unifont, WHITE);
    OLED_UpdateScreen();

    while (1) {
        HAL_Delay(100);
    }
}

void Error_Handler(void) {}
