/* SSD1306 and SH1106 display driver, frame buffer, figures and text. */
#include "OLED.h"

#include "OLED_commands.h"
#include "OLED_controller.h"
#include "OLED_trig.h"

/* ---- the panel the settings describe -------------------------------------------- */

#if OLED_HEIGHT == 64
#define OLED_COM_PINS OLED_COM_PINS_ALTERNATIVE
#elif OLED_HEIGHT == 32
#define OLED_COM_PINS OLED_COM_PINS_SEQUENTIAL
#else
#error "OLED_HEIGHT is 64 or 32"
#endif
#define OLED_MULTIPLEX (OLED_HEIGHT - 1)

static_assert(OLED_COLUMN_OFFSET >= 0 && OLED_COLUMN_OFFSET + OLED_WIDTH <= OLED_RAM_COLUMNS,
              "the panel's columns lie in the controller's RAM");
static_assert(OLED_BUFFER_SIZE == OLED_WIDTH * OLED_HEIGHT / 8, "one bit per pixel, in pages of 8 rows");

/* Upright, column 0 is on the panel's right and the scan runs upwards: the controller
 * mirrors both for the picture to read right. A panel mounted the other way round
 * needs neither. */
#if OLED_FLIP
#define OLED_CMD_SEGMENT_ORDER OLED_CMD_SEGMENT_NORMAL
#define OLED_CMD_COM_SCAN OLED_CMD_COM_SCAN_NORMAL
#else
#define OLED_CMD_SEGMENT_ORDER OLED_CMD_SEGMENT_REMAP
#define OLED_CMD_COM_SCAN OLED_CMD_COM_SCAN_REMAPPED
#endif

/* Where each page starts: the panel's left edge in the controller's RAM. */
#define OLED_CMD_FIRST_COLUMN_LOW (OLED_CMD_SET_LOWER_COLUMN | (OLED_COLUMN_OFFSET & 0x0F))
#define OLED_CMD_FIRST_COLUMN_HIGH (OLED_CMD_SET_HIGHER_COLUMN | (OLED_COLUMN_OFFSET >> 4))

static OLED_t SSD1306;
static uint8_t OLED_Buffer[OLED_BUFFER_SIZE];

/* The contrast last sent, for setting the panel up again; the controller's reset value
 * until then. */
static uint8_t OLED_Contrast = OLED_CONTRAST_RESET;
/* 1 once a write to the panel failed: it may have missed a setting, taken the next
 * command as a lost argument, or lost power and with it every setting and its RAM.
 * The next OLED_UpdateScreen sets it up again before the frame. */
static uint8_t OLED_OutOfStep;

/* ---- link to the controller ------------------------------------------------ */

/* One write to the controller, its control byte first. A failure puts the panel out
 * of step; true when the write went through. */
static bool OLED_Sent(uint8_t control, uint8_t* bytes, uint16_t count)
{
    if (HAL_I2C_Mem_Write(&OLED_I2C_PORT, OLED_I2C_ADDR, control, I2C_MEMADD_SIZE_8BIT, bytes, count, HAL_MAX_DELAY) !=
        HAL_OK) {
        OLED_OutOfStep = 1;
        return false;
    }
    return true;
}

void OLED_WriteCommand(uint8_t byte) { (void)OLED_Sent(OLED_CONTROL_COMMAND, &byte, 1); }

void OLED_WriteData(uint8_t* buffer, size_t buff_size)
{
    (void)OLED_Sent(OLED_CONTROL_DATA, buffer, (uint16_t)buff_size);
}

/* Sends the command bytes in order, each as its own command write, and stops at the
 * first that fails: false then. An argument never follows a command byte the panel
 * may not have taken, where it would be read as a command of its own; whatever the
 * list did not set, the set-up before the next frame does. */
static bool OLED_CommandsSent(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (!OLED_Sent(OLED_CONTROL_COMMAND, (uint8_t*)&bytes[i], 1)) {
            return false;
        }
    }
    return true;
}

/* ---- controller set-up and settings ----------------------------------------- */

/* The power-up sequence, every byte its own command write: display off, clock,
 * multiplex, offset, start line, the supply (SSD1306: charge pump, SH1106: DC-DC),
 * remap, scan, COM pins, contrast, pre-charge, VCOMH, output follows RAM, normal
 * display, the controller's addressing (SSD1306: horizontal, SH1106: none, it has
 * page addressing alone), page 0 and the first column, display on. The last byte,
 * display on, comes last so that setting the panel up again can leave it out. (One
 * command a line: the controller's addressing commands bring their own comma.) */
/* clang-format off */
static constexpr uint8_t OLED_PowerUpCommands[] = {
    OLED_CMD_DISPLAY_OFF,
    OLED_CMD_SET_CLOCK,
    OLED_CLOCK_FASTEST_DIVIDE_1,
    OLED_CMD_SET_MULTIPLEX,
    OLED_MULTIPLEX,
    OLED_CMD_SET_DISPLAY_OFFSET,
    OLED_DISPLAY_OFFSET_NONE,
    OLED_CMD_SET_START_LINE,
    OLED_CMD_SUPPLY,
    OLED_SUPPLY_ON,
    OLED_CMD_SEGMENT_ORDER,
    OLED_CMD_COM_SCAN,
    OLED_CMD_SET_COM_PINS,
    OLED_COM_PINS,
    OLED_CMD_SET_CONTRAST,
    OLED_CONTRAST_MAX,
    OLED_CMD_SET_PRECHARGE,
    OLED_PRECHARGE_2_2,
    OLED_CMD_SET_VCOMH,
    OLED_VCOMH_077_VCC,
    OLED_CMD_DISPLAY_FOLLOW_RAM,
    OLED_CMD_NORMAL_DISPLAY,
    OLED_ADDRESSING_COMMANDS
    OLED_CMD_SET_PAGE_START,
    OLED_CMD_FIRST_COLUMN_LOW,
    OLED_CMD_FIRST_COLUMN_HIGH,
    OLED_CMD_DISPLAY_ON,
};
/* clang-format on */

/* The controller's commands back to the reset values of what the power-up sequence
 * leaves alone, sent before it when the panel is set up again. */
static const uint8_t OLED_ResetValueCommands[] = {OLED_RESET_VALUE_COMMANDS};

#if OLED_UPDATE_CHANGED_PAGES
/* What the panel's RAM holds of the frame, page by page, as last sent; trusted only
 * while OLED_PanelCopyValid is 1. Any set-up clears that: a panel set up again may
 * have lost its RAM with its supply, or taken data bytes from a failed write. */
static uint8_t OLED_PanelCopy[OLED_BUFFER_SIZE];
static uint8_t OLED_PanelCopyValid;
#endif

#if OLED_REFRESH_FRAMES > 0
/* Frames sent since the panel was last set up. */
static uint32_t OLED_FramesSinceSetUp;
#endif

/* A set-up of the panel starts: whatever failed before it is made good, the copy of
 * the panel's RAM is not trusted (its supply may have been cut) and the refresh's
 * count starts again. */
static void OLED_SetUpStarts(void)
{
    OLED_OutOfStep = 0;
#if OLED_UPDATE_CHANGED_PAGES
    OLED_PanelCopyValid = 0;
#endif
#if OLED_REFRESH_FRAMES > 0
    OLED_FramesSinceSetUp = 0;
#endif
}

/* Sets the panel up again, every setting a stray byte can change, then restores the
 * settings the state record holds. It runs with the display off, unseen. False at
 * the first write that fails. */
static bool OLED_SetUpAgain(void)
{
    const uint8_t settings[] = {
        (uint8_t)(SSD1306.DisplayOn ? OLED_CMD_DISPLAY_ON : OLED_CMD_DISPLAY_OFF),
        OLED_CMD_SET_CONTRAST,
        OLED_Contrast,
        (uint8_t)(SSD1306.Inverted ? OLED_CMD_INVERSE_DISPLAY : OLED_CMD_NORMAL_DISPLAY),
    };
    OLED_SetUpStarts();
    return OLED_CommandsSent(OLED_ResetValueCommands, sizeof OLED_ResetValueCommands) &&
           OLED_CommandsSent(OLED_PowerUpCommands, sizeof OLED_PowerUpCommands - 1) &&
           OLED_CommandsSent(settings, sizeof settings);
}

#if OLED_REFRESH_FRAMES > 0
/* Where the power-up sequence sets contrast and inverse, which the refresh takes from
 * the state record instead. */
#define OLED_POWER_UP_SUPPLY 8
#define OLED_POWER_UP_CONTRAST_VALUE 15
#define OLED_POWER_UP_NORMAL_DISPLAY 21
static_assert(OLED_PowerUpCommands[OLED_POWER_UP_SUPPLY] == OLED_CMD_SUPPLY &&
                  OLED_PowerUpCommands[OLED_POWER_UP_CONTRAST_VALUE - 1] == OLED_CMD_SET_CONTRAST &&
                  OLED_PowerUpCommands[OLED_POWER_UP_NORMAL_DISPLAY] == OLED_CMD_NORMAL_DISPLAY,
              "the refresh's places in the power-up sequence");

/* The power-up sequence for a panel that may have lost its supply without a failed
 * write to tell: every byte but display off, with contrast and inverse as the record
 * holds them, then display on or off as last asked for. A panel in step takes its own
 * settings again and shows no change, no blink; a panel that came back from a cut is
 * set up. A supply that is on from reset (the SH1106's DC-DC converter) is left alone:
 * it is switched only with the display off. False at the first write that fails. */
static bool OLED_Refresh(void)
{
    OLED_SetUpStarts();
    for (size_t i = 1; i < sizeof OLED_PowerUpCommands; i++) {
        if (OLED_SUPPLY_ON_AFTER_RESET && (i == OLED_POWER_UP_SUPPLY || i == OLED_POWER_UP_SUPPLY + 1)) {
            continue;
        }
        uint8_t byte = OLED_PowerUpCommands[i];
        if (i == OLED_POWER_UP_CONTRAST_VALUE) {
            byte = OLED_Contrast;
        } else if (i == OLED_POWER_UP_NORMAL_DISPLAY && SSD1306.Inverted) {
            byte = OLED_CMD_INVERSE_DISPLAY;
        } else if (i == sizeof OLED_PowerUpCommands - 1 && !SSD1306.DisplayOn) {
            byte = OLED_CMD_DISPLAY_OFF;
        }
        if (!OLED_Sent(OLED_CONTROL_COMMAND, &byte, 1)) {
            return false;
        }
    }
    return true;
}
#endif

/* Before a frame: a panel out of step is set up again, and with OLED_REFRESH_FRAMES
 * every n-th frame gets the set-up anyway. False when a write failed: the frame waits
 * for the next call. */
static bool OLED_ReadyForFrame(void)
{
    if (OLED_OutOfStep) {
        return OLED_SetUpAgain();
    }
#if OLED_REFRESH_FRAMES > 0
    if (OLED_FramesSinceSetUp >= OLED_REFRESH_FRAMES) {
        return OLED_Refresh();
    }
#endif
    return true;
}

void OLED_Init(void)
{
    HAL_Delay(100);

    /* The whole set-up follows: whatever failed before it is made good here. Should a
     * write of it fail, the rest waits for the dark frame, which sets the panel up
     * again; the record holds what the set-up asks for either way. */
    OLED_SetUpStarts();
    (void)OLED_CommandsSent(OLED_PowerUpCommands, sizeof OLED_PowerUpCommands);
    OLED_Contrast = OLED_CONTRAST_MAX;
    SSD1306.Inverted = 0;
    SSD1306.DisplayOn = 1;

    OLED_Fill(BLACK);
    OLED_UpdateScreen();
    OLED_SetCursor(0, 0);

    SSD1306.Initialized = 1;
}

void OLED_SetDisplay(const OLED_Switch display_switch)
{
    const bool on = display_switch == ON;
    SSD1306.DisplayOn = on;
    OLED_WriteCommand(on ? OLED_CMD_DISPLAY_ON : OLED_CMD_DISPLAY_OFF);
}

void OLED_SetDisplayInverse(const OLED_Switch inverse_switch)
{
    const bool inverted = inverse_switch == ON;
    SSD1306.Inverted = inverted;
    OLED_WriteCommand(inverted ? OLED_CMD_INVERSE_DISPLAY : OLED_CMD_NORMAL_DISPLAY);
}

OLED_Switch OLED_GetDisplayInverse(void) { return SSD1306.Inverted ? ON : OFF; }

void OLED_SetContrast(const uint8_t value)
{
    const uint8_t bytes[] = {OLED_CMD_SET_CONTRAST, value};
    OLED_Contrast = value;
    (void)OLED_CommandsSent(bytes, sizeof bytes);
}

/* ---- frame buffer ------------------------------------------------------------ */

void OLED_Fill(OLED_Color color)
{
    const uint8_t fill = (color == WHITE) ? 0xFF : 0x00;
    for (size_t i = 0; i < OLED_BUFFER_SIZE; i++) {
        OLED_Buffer[i] = fill;
    }
}

/* One page of the frame buffer to the panel: its page and first column, then its
 * bytes. False at the first write that fails. */
static bool OLED_PageSent(uint8_t page)
{
    const uint8_t position[] = {(uint8_t)(OLED_CMD_SET_PAGE_START + page), OLED_CMD_FIRST_COLUMN_LOW,
                                OLED_CMD_FIRST_COLUMN_HIGH};
    return OLED_CommandsSent(position, sizeof position) &&
           OLED_Sent(OLED_CONTROL_DATA, &OLED_Buffer[OLED_WIDTH * page], OLED_WIDTH);
}

#if OLED_UPDATE_CHANGED_PAGES
/* Takes page `page` of the frame buffer into the copy of what the panel holds, before
 * it is sent; true when it differs from the copy, or the copy is not trusted. Should
 * the sending fail, the set-up before the next frame stops trusting the copy. Only the
 * bytes that differ are stored: a whole copy would bring in the C library's memcpy. */
static bool OLED_PageChanged(uint8_t page)
{
    bool changed = !OLED_PanelCopyValid;
    for (size_t i = OLED_WIDTH * page; i < OLED_WIDTH * (page + 1U); i++) {
        if (OLED_PanelCopy[i] != OLED_Buffer[i]) {
            OLED_PanelCopy[i] = OLED_Buffer[i];
            changed = true;
        }
    }
    return changed;
}
#endif

/* Sends the frame buffer: every page, or with `changed_only` the pages the panel does
 * not hold already. A panel out of step is set up again first. The frame stops at the
 * first write that fails and is tried again whole next time, so an absent panel or a
 * held bus costs one failed write per frame. */
static void OLED_SendFrame(bool changed_only)
{
    (void)changed_only;
    if (!OLED_ReadyForFrame()) {
        return;
    }
#if OLED_REFRESH_FRAMES > 0
    OLED_FramesSinceSetUp++;
#endif
    for (uint8_t page = 0; page < OLED_HEIGHT / 8; page++) {
#if OLED_UPDATE_CHANGED_PAGES
        if (!OLED_PageChanged(page) && changed_only) {
            continue;
        }
#endif
        if (!OLED_PageSent(page)) {
            return;
        }
    }
#if OLED_UPDATE_CHANGED_PAGES
    OLED_PanelCopyValid = 1;
#endif
}

void OLED_UpdateScreen(void) { OLED_SendFrame(false); }

#if OLED_UPDATE_CHANGED_PAGES
void OLED_UpdateChangedPages(void) { OLED_SendFrame(true); }
#endif

/* Sets or clears the bits of `mask` in one frame-buffer byte: WHITE sets, any other
 * colour clears. The one write of every drawing route. */
static inline void OLED_PaintByte(uint8_t* byte, uint8_t mask, OLED_Color color)
{
    if (color == WHITE) {
        *byte |= mask;
    } else {
        *byte &= (uint8_t)~mask;
    }
}

static inline bool OLED_OnPanel(int32_t x, int32_t y) { return x >= 0 && x < OLED_WIDTH && y >= 0 && y < OLED_HEIGHT; }

/* The pixel write of OLED_DrawPixel without its test, for routes that have already
 * placed the whole figure on the panel. */
static inline void OLED_PaintPixel(uint8_t x, uint8_t y, OLED_Color color)
{
    OLED_PaintByte(&OLED_Buffer[x + (size_t)(y / 8) * OLED_WIDTH], (uint8_t)(1U << (y % 8)), color);
}

void OLED_DrawPixel(uint8_t x, uint8_t y, OLED_Color color)
{
    if (x >= OLED_WIDTH || y >= OLED_HEIGHT) {
        return;
    }
    OLED_PaintPixel(x, y, color);
}

/* ---- figures ------------------------------------------------------------------- */

/* OLED_DrawPixel's clipping for coordinates of any size: a pixel off the panel is
 * dropped, also one further out than a byte reaches (a chord of an arc near an edge,
 * a very large circle), rather than wrapped around onto the panel. Inline, without a
 * call per pixel. */
static inline void OLED_DrawPixelSigned(int32_t x, int32_t y, OLED_Color color)
{
    if (OLED_OnPanel(x, y)) {
        OLED_PaintPixel((uint8_t)x, (uint8_t)y, color);
    }
}

/* Integer Bresenham walk from (x1, y1) to (x2, y2), both included: the end point first,
 * then from the start onwards. The moving point stays inside the box of the two end
 * points; on the shorter axis a tie goes to the start point's side. Along with the
 * point the walk moves a byte index and a bit mask (pages above the panel count
 * negative), so that a line with both end points on the panel, which keeps every pixel
 * on it, is painted without a test per pixel; any other line's pixels go through
 * OLED_DrawPixel's clipping. Horizontal and vertical lines take the same walk: one
 * routine for every line keeps the image small. */
static void OLED_WalkLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, OLED_Color color)
{
    const bool clip = !OLED_OnPanel(x1, y1) || !OLED_OnPanel(x2, y2);
    const int32_t deltaX = (x2 > x1) ? x2 - x1 : x1 - x2;
    const int32_t deltaY = (y2 > y1) ? y2 - y1 : y1 - y2;
    const int32_t signX = (x1 < x2) ? 1 : -1;
    const int32_t signY = (y1 < y2) ? 1 : -1;
    int32_t error = deltaX - deltaY;

    OLED_DrawPixelSigned(x2, y2, color);
    /* y >> 3 and y & 7 are the page and the row in it also above the panel. */
    int32_t index = x1 + (y1 >> 3) * OLED_WIDTH;
    uint8_t mask = (uint8_t)(1U << (y1 & 7));
    /* One pass per step along the longer axis. */
    for (int32_t steps = (deltaX > deltaY) ? deltaX : deltaY; steps > 0; steps--) {
        if (!clip || OLED_OnPanel(x1, y1)) {
            OLED_PaintByte(&OLED_Buffer[index], mask, color);
        }
        const int32_t error2 = error * 2;
        if (error2 > -deltaY) {
            error -= deltaY;
            x1 += signX;
            index += signX;
        }
        if (error2 < deltaX) {
            error += deltaX;
            y1 += signY;
            if (signY > 0) {
                mask = (uint8_t)(mask << 1);
                if (mask == 0) {
                    mask = 0x01;
                    index += OLED_WIDTH;
                }
            } else {
                mask = (uint8_t)(mask >> 1);
                if (mask == 0) {
                    mask = 0x80;
                    index -= OLED_WIDTH;
                }
            }
        }
    }
}

void OLED_DrawLine(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color)
{
    /* Byte end points keep every pixel within 0..255, so each one reaches OLED_DrawPixel. */
    OLED_WalkLine(x1, y1, x2, y2, color);
}

void OLED_DrawRectangle(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, OLED_Color color)
{
    OLED_DrawLine(x1, y1, x2, y1, color);
    OLED_DrawLine(x2, y1, x2, y2, color);
    OLED_DrawLine(x2, y2, x1, y2, color);
    OLED_DrawLine(x1, y2, x1, y1, color);
}

void OLED_DrawPolyline(const OLED_Vertex* vertex, uint16_t size, OLED_Color color)
{
    if (vertex == NULL) {
        return;
    }
    for (uint16_t i = 1; i < size; i++) {
        OLED_DrawLine(vertex[i - 1].x, vertex[i - 1].y, vertex[i].x, vertex[i].y, color);
    }
}

void OLED_DrawCircle(uint8_t x_coordinate, uint8_t y_coordinate, uint8_t radius, OLED_Color color)
{
    if (x_coordinate >= OLED_WIDTH || y_coordinate >= OLED_HEIGHT) {
        return;
    }
    /* x runs from -radius up to 0, y from 0 up to radius: one quadrant, mirrored. */
    int32_t x = -(int32_t)radius;
    int32_t y = 0;
    int32_t error = 2 - 2 * (int32_t)radius;
    do {
        OLED_DrawPixelSigned(x_coordinate - x, y_coordinate + y, color);
        OLED_DrawPixelSigned(x_coordinate + x, y_coordinate + y, color);
        OLED_DrawPixelSigned(x_coordinate + x, y_coordinate - y, color);
        OLED_DrawPixelSigned(x_coordinate - x, y_coordinate - y, color);
        int32_t error2 = error;
        if (error2 <= y) {
            y++;
            error += y * 2 + 1;
            if (-x == y && error2 <= x) {
                error2 = 0; /* step diagonally where the walk meets the diagonal */
            }
        }
        if (error2 > x) {
            x++;
            error += x * 2 + 1;
        }
    } while (x <= 0);
}

void OLED_DrawArc(uint8_t x, uint8_t y, uint8_t radius, uint16_t start_angle, uint16_t sweep, OLED_Color color)
{
    const uint32_t loc_sweep = sweep;
    uint32_t count = (uint32_t)start_angle * CIRCLE_APPROXIMATION_SEGMENTS / 360;
    const uint32_t approx_segments = loc_sweep * CIRCLE_APPROXIMATION_SEGMENTS / 360;
    if (approx_segments == 0 || count >= approx_segments) {
        return;
    }
    /* The end angle divided into equal steps from angle 0. */
    const float approx_degree = (float)loc_sweep / (float)approx_segments;

    /* End points are computed once each, in signed coordinates: a chord that leaves the
     * panel is drawn as the true segment, not between coordinates wrapped modulo 256.
     * The first point starts the first chord; every later one ends a chord. */
    const uint32_t first = count;
    int32_t xp1 = 0;
    int32_t yp1 = 0;
    for (; count <= approx_segments; count++) {
        /* Point `count` lies count steps of approx_degree from angle 0, in single
         * precision; the last one exactly at the end angle. Radians as
         * OLED_DEG_TO_RADIAN times that, rounded as a double product would be, then to
         * float. */
        const float degrees = (count == approx_segments) ? (float)loc_sweep : (float)count * approx_degree;
        const float rad = OLED_DegreesToRadians(degrees);
        int32_t dx;
        int32_t dy;
        OLED_ArcOffsets(rad, radius, &dx, &dy);
        const int32_t xp2 = x + dx;
        const int32_t yp2 = y + dy;
        if (count != first) {
            OLED_WalkLine(xp1, yp1, xp2, yp2, color);
        }
        xp1 = xp2;
        yp1 = yp2;
    }
}

/* ---- text ------------------------------------------------------------------------ */

void OLED_SetCursor(uint8_t x, uint8_t y)
{
    SSD1306.CurrentX = x;
    SSD1306.CurrentY = y;
}

/* Glyph rows hold at most 16 columns, bit 15 the leftmost. */
#define OLED_GLYPH_ROW_BITS 16

/* Paints a glyph cell that lies wholly on the panel: ink in `color`, the rest of the
 * cell in the opposite colour. A page at a time, the ink bits of each cell column in
 * that page are gathered into one byte (bit n = row n of the page), then every column
 * byte takes the cell's bits at once. The same bits as painting the cell pixel by
 * pixel; cell columns past the 16 a row holds are background. */
static void OLED_PaintGlyphCell(uint8_t x, uint8_t y, const uint16_t* glyph, uint8_t width, uint8_t height,
                                OLED_Color color)
{
    const uint8_t ink_columns = (width < OLED_GLYPH_ROW_BITS) ? width : OLED_GLYPH_ROW_BITS;
    /* A row's used bits, moved to the top of a word so that its leading zeros count
     * the column of its leftmost ink pixel. The low bits may hold anything. */
    const uint32_t used_bits = ~(UINT32_MAX >> ink_columns);
    /* Ink takes `color`; the background WHITE for BLACK ink, BLACK otherwise, so any
     * colour other than WHITE and BLACK darkens the whole cell. */
    const uint8_t ink_lit = (color == WHITE) ? 0xFF : 0x00;
    const uint8_t background_lit = (color == BLACK) ? 0xFF : 0x00;
    uint8_t ink[OLED_GLYPH_ROW_BITS] = {0};
    uint8_t row = 0;
    while (row < height) {
        uint8_t* column = &OLED_Buffer[x + (size_t)((y + row) / 8) * OLED_WIDTH];
        uint8_t bit = (uint8_t)(1U << ((y + row) % 8));
        uint8_t cell_bits = 0;
        /* The cell's rows in this page. */
        do {
            cell_bits |= bit;
            uint32_t row_bits = ((uint32_t)glyph[row] << OLED_GLYPH_ROW_BITS) & used_bits;
            while (row_bits != 0) {
                /* GCC's and Clang's count of leading zeros: one CLZ instruction on the
                 * Cortex-M4; row_bits is not zero here. */
                const int j = __builtin_clz(row_bits);
                ink[j] |= bit;
                row_bits &= ~(UINT32_C(0x80000000) >> j);
            }
            bit = (uint8_t)(bit << 1);
            row++;
        } while (row < height && bit != 0);

        for (uint8_t j = 0; j < width; j++) {
            const uint8_t ink_bits = (j < ink_columns) ? ink[j] : 0;
            const uint8_t lit = (uint8_t)(((ink_bits & ink_lit) | (~ink_bits & background_lit)) & cell_bits);
            column[j] = (uint8_t)((column[j] & ~cell_bits) | lit);
        }
        for (uint8_t j = 0; j < ink_columns; j++) {
            ink[j] = 0;
        }
    }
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

    /* The checks above keep the whole cell on the panel, where OLED_DrawPixel would
     * drop nothing: the cell goes straight into the page buffer. */
    OLED_PaintGlyphCell((uint8_t)SSD1306.CurrentX, (uint8_t)SSD1306.CurrentY, &Font.data[(code - 32) * Font.FontHeight],
                        Font.FontWidth, Font.FontHeight, color);

    SSD1306.CurrentX = (uint16_t)(SSD1306.CurrentX + Font.FontWidth);
    return ch;
}

char OLED_WriteString(const char* str, FontDef Font, OLED_Color color)
{
    while (*str != 0) {
        if (OLED_WriteChar(*str, Font, color) != *str) {
            return *str;
        }
        str++;
    }
    return *str;
}
