/* SSD1306 display driver, frame buffer, figures and text. */
#include "OLED.h"

static OLED_t SSD1306;
static uint8_t OLED_Buffer[OLED_BUFFER_SIZE];

/* ---- link to the controller ------------------------------------------------ */

/* Control bytes: Co = 0, D/C# selects command (0) or display data (1). */
#define OLED_CONTROL_COMMAND 0x00
#define OLED_CONTROL_DATA 0x40

void OLED_WriteCommand(uint8_t byte)
{
    (void)HAL_I2C_Mem_Write(&OLED_I2C_PORT, OLED_I2C_ADDR, OLED_CONTROL_COMMAND, I2C_MEMADD_SIZE_8BIT, &byte, 1,
                            HAL_MAX_DELAY);
}

void OLED_WriteData(uint8_t *buffer, size_t buff_size)
{
    (void)HAL_I2C_Mem_Write(&OLED_I2C_PORT, OLED_I2C_ADDR, OLED_CONTROL_DATA, I2C_MEMADD_SIZE_8BIT, buffer,
                            (uint16_t)buff_size, HAL_MAX_DELAY);
}

/* ---- controller set-up and settings ----------------------------------------- */

void OLED_Init(void)
{
    HAL_Delay(100);

    OLED_SetDisplay(OFF);

    OLED_WriteCommand(0xD5); /* display clock: divide ratio 1, oscillator frequency 15 */
    OLED_WriteCommand(0xF0);
    OLED_WriteCommand(0xA8); /* multiplex ratio 64 */
    OLED_WriteCommand(0x3F);
    OLED_WriteCommand(0xD3); /* display offset 0 */
    OLED_WriteCommand(0x00);
    OLED_WriteCommand(0x40); /* start line 0 */
    OLED_WriteCommand(0x8D); /* charge pump on */
    OLED_WriteCommand(0x14);
    OLED_WriteCommand(0xA1); /* column 127 drives segment 0 */
    OLED_WriteCommand(0xC8); /* scan COM63 to COM0 */
    OLED_WriteCommand(0xDA); /* alternative COM pin configuration */
    OLED_WriteCommand(0x12);

    OLED_SetContrast(0xFF);

    OLED_WriteCommand(0xD9); /* pre-charge: 2 + 2 display clocks */
    OLED_WriteCommand(0x22);
    OLED_WriteCommand(0xDB); /* VCOMH deselect level 0x20 */
    OLED_WriteCommand(0x20);
    OLED_WriteCommand(0xA4); /* output follows the display memory */

    OLED_SetDisplayInverse(OFF);

    OLED_WriteCommand(0x20); /* horizontal addressing */
    OLED_WriteCommand(0x00);
    OLED_WriteCommand(0xB0); /* page 0, column 0 */
    OLED_WriteCommand(0x00);
    OLED_WriteCommand(0x10);

    OLED_SetDisplay(ON);

    OLED_Fill(BLACK);
    OLED_UpdateScreen();
    OLED_SetCursor(0, 0);

    SSD1306.Initialized = 1;
}

void OLED_SetDisplay(const OLED_Switch display_switch)
{
    if (display_switch == ON) {
        SSD1306.DisplayOn = 1;
        OLED_WriteCommand(0xAF);
    } else {
        SSD1306.DisplayOn = 0;
        OLED_WriteCommand(0xAE);
    }
}

void OLED_SetDisplayInverse(const OLED_Switch inverse_switch)
{
    if (inverse_switch == ON) {
        SSD1306.Inverted = 1;
        OLED_WriteCommand(0xA7);
    } else {
        SSD1306.Inverted = 0;
        OLED_WriteCommand(0xA6);
    }
}

OLED_Switch OLED_GetDisplayInverse(void)
{
    return SSD1306.Inverted ? ON : OFF;
}

void OLED_SetContrast(const uint8_t value)
{
    OLED_WriteCommand(0x81);
    OLED_WriteCommand(value);
}

/* ---- frame buffer ------------------------------------------------------------ */

void OLED_Fill(OLED_Color color)
{
    const uint8_t fill = (color == WHITE) ? 0xFF : 0x00;
    for (size_t i = 0; i < OLED_BUFFER_SIZE; i++) {
        OLED_Buffer[i] = fill;
    }
}

void OLED_UpdateScreen(void)
{
    for (uint8_t page = 0; page < OLED_HEIGHT / 8; page++) {
        OLED_WriteCommand((uint8_t)(0xB0 + page));
        OLED_WriteCommand(0x00);
        OLED_WriteCommand(0x10);
        OLED_WriteData(&OLED_Buffer[OLED_WIDTH * page], OLED_WIDTH);
    }
}

void OLED_DrawPixel(uint8_t x, uint8_t y, OLED_Color color)
{
    if (x >= OLED_WIDTH || y >= OLED_HEIGHT) {
        return;
    }
    const size_t index = x + (size_t)(y / 8) * OLED_WIDTH;
    const uint8_t mask = (uint8_t)(1U << (y % 8));
    if (color == WHITE) {
        OLED_Buffer[index] |= mask;
    } else {
        OLED_Buffer[index] &= (uint8_t)~mask;
    }
}

/* ---- figures ------------------------------------------------------------------- */

void OLED_DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color)
{
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)color;
}

void OLED_DrawRectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color)
{
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    (void)color;
}

void OLED_DrawPolyline(const OLED_Vertex *vertex, uint16_t size, OLED_Color color)
{
    (void)vertex;
    (void)size;
    (void)color;
}

void OLED_DrawCircle(uint8_t x_coordinate, uint8_t y_coordinate, uint8_t radius, OLED_Color color)
{
    (void)x_coordinate;
    (void)y_coordinate;
    (void)radius;
    (void)color;
}

void OLED_DrawArc(uint8_t x, uint8_t y, uint8_t radius, uint16_t start_angle, uint16_t sweep, OLED_Color color)
{
    (void)x;
    (void)y;
    (void)radius;
    (void)start_angle;
    (void)sweep;
    (void)color;
}

/* ---- text ------------------------------------------------------------------------ */

void OLED_SetCursor(uint8_t x, uint8_t y)
{
    SSD1306.CurrentX = x;
    SSD1306.CurrentY = y;
}

char OLED_WriteChar(char ch, FontDef Font, OLED_Color color)
{
    /* char is signed on some hosts: compare the code as the unsigned byte it is */
    const uint8_t code = (uint8_t)ch;
    if (code < 32 || code > 126) {
        return 0;
    }
    if (SSD1306.CurrentX + Font.FontWidth > OLED_WIDTH || SSD1306.CurrentY + Font.FontHeight > OLED_HEIGHT) {
        return 0;
    }

    const OLED_Color background = (color == BLACK) ? WHITE : BLACK;
    const uint16_t *glyph = &Font.data[(code - 32) * Font.FontHeight];
    for (uint8_t i = 0; i < Font.FontHeight; i++) {
        const uint16_t font_part = glyph[i];
        for (uint8_t j = 0; j < Font.FontWidth; j++) {
            const bool ink = (font_part >> (15 - j)) & 1U;
            OLED_DrawPixel((uint8_t)(SSD1306.CurrentX + j), (uint8_t)(SSD1306.CurrentY + i), ink ? color : background);
        }
    }

    SSD1306.CurrentX = (uint16_t)(SSD1306.CurrentX + Font.FontWidth);
    return ch;
}

char OLED_WriteString(const char *str, FontDef Font, OLED_Color color)
{
    while (*str != 0) {
        if (OLED_WriteChar(*str, Font, color) != *str) {
            return *str;
        }
        str++;
    }
    return *str;
}
