/* SSD1306 and SH1106 display driver, frame buffer, figures and text. */
#ifndef OLED_H
#define OLED_H

#include <stddef.h>
#include <stdint.h>

/* The controllers OLED_CONTROLLER names */
#define OLED_SSD1306 1
#define OLED_SH1106 2

#include "OLED_conf.h"

/* Settings may leave out the controller: it is then this board's SSD1306. (The column
 * offset defaults with the controller's description, OLED_controller.h.) */
#ifndef OLED_CONTROLLER
#define OLED_CONTROLLER OLED_SSD1306
#endif
#include "OLED_fonts.h"
#include "main.h"

extern I2C_HandleTypeDef OLED_I2C_PORT;

/* Arcs are drawn as chords of 10 degrees. The factor is written with eight decimals
 * and used as written. */
#define CIRCLE_APPROXIMATION_SEGMENTS 36
#define OLED_DEG_TO_RADIAN 0.01745329

enum OLED_Color : uint8_t { BLACK = 0x00, WHITE = 0x01 };

enum OLED_Switch : uint8_t { OFF = 0x00, ON = 0x01 };

typedef struct {
    uint16_t CurrentX;
    uint16_t CurrentY;
    uint8_t Inverted;
    uint8_t Initialized;
    uint8_t DisplayOn;
} OLED_t;

typedef struct {
    uint8_t x;
    uint8_t y;
} OLED_Vertex;

/* Link to the controller */
void OLED_WriteCommand(uint8_t byte);
void OLED_WriteData(uint8_t* buffer, size_t buff_size);

/* Controller set-up and settings; settings act on the panel at once */
void OLED_Init(void);
void OLED_SetDisplay(const OLED_Switch display_switch);
void OLED_SetDisplayInverse(const OLED_Switch inverse_switch);
OLED_Switch OLED_GetDisplayInverse(void);
void OLED_SetContrast(const uint8_t value);

/* Frame buffer; reaches the panel with the next OLED_UpdateScreen */
void OLED_Fill(OLED_Color color);
void OLED_UpdateScreen(void);
#if OLED_UPDATE_CHANGED_PAGES
void OLED_UpdateChangedPages(void);
#endif
void OLED_DrawPixel(uint8_t x, uint8_t y, OLED_Color color);

/* Figures */
void OLED_DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color);
void OLED_DrawRectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color);
void OLED_DrawPolyline(const OLED_Vertex* vertex, uint16_t size, OLED_Color color);
void OLED_DrawCircle(uint8_t x_coordinate, uint8_t y_coordinate, uint8_t radius, OLED_Color color);
void OLED_DrawArc(uint8_t x, uint8_t y, uint8_t radius, uint16_t start_angle, uint16_t sweep, OLED_Color color);

/* Text at the cursor */
void OLED_SetCursor(uint8_t x, uint8_t y);
char OLED_WriteChar(char ch, FontDef Font, OLED_Color color);
char OLED_WriteString(const char* str, FontDef Font, OLED_Color color);

#endif
