/* A small firmware of its own on the display library: a menu that opens a gauge or a
 * bar, both showing one level, driven by the board's five buttons and its first
 * switch.
 *
 *   HMI_BTN_2  up in the menu, level down        HMI_BTN_1  back to the menu
 *   HMI_BTN_4  down in the menu, level up        HMI_BTN_5  level to zero
 *   HMI_BTN_3  open the marked screen            HMI_SW_1   on: the panel inverted
 *
 * A button acts when it is pressed (its level falls between two samples); HMI_LED_1
 * is lit while the switch is on. */
#include "main.h"

#include "OLED.h"

#define LEVEL_MAX 100
#define LEVEL_STEP 10
#define FRAME_MS 50
/* A 32-row panel (OLED_HEIGHT 32) has no room for the menu's title: the screens are
 * drawn 24 rows higher, where the title stands on 64 rows, and the gauge's level sits
 * at the bottom. */
#define RAISE (OLED_HEIGHT < 64 ? 24 : 0)

typedef enum : uint8_t { SCREEN_MENU = 0, SCREEN_GAUGE, SCREEN_BAR } Screen;

/* The buttons by what they do. */
typedef enum : uint8_t { KEY_BACK = 0, KEY_UP, KEY_SELECT, KEY_DOWN, KEY_ZERO, KEY_COUNT } Key;

I2C_HandleTypeDef hi2c1;

static Screen screen = SCREEN_MENU;
static Screen marked = SCREEN_GAUGE;
static uint8_t level = 50;
/* Released, the idle level: a button pressed from the first sample on counts. */
static GPIO_PinState previous_keys[KEY_COUNT] = {GPIO_PIN_SET, GPIO_PIN_SET, GPIO_PIN_SET, GPIO_PIN_SET, GPIO_PIN_SET};

static void Clock_Init(void);
static void Pins_Init(void);
static void Bus_Init(void);

static GPIO_PinState Key_Level(Key key)
{
    switch (key) {
    case KEY_BACK: return HAL_GPIO_ReadPin(HMI_BTN_1_GPIO_Port, HMI_BTN_1_Pin);
    case KEY_UP: return HAL_GPIO_ReadPin(HMI_BTN_2_GPIO_Port, HMI_BTN_2_Pin);
    case KEY_SELECT: return HAL_GPIO_ReadPin(HMI_BTN_3_GPIO_Port, HMI_BTN_3_Pin);
    case KEY_DOWN: return HAL_GPIO_ReadPin(HMI_BTN_4_GPIO_Port, HMI_BTN_4_Pin);
    case KEY_ZERO:
    default: return HAL_GPIO_ReadPin(HMI_BTN_5_GPIO_Port, HMI_BTN_5_Pin);
    }
}

/* Samples every button once a frame and returns the mask of those just pressed. */
static uint32_t Keys_Pressed(void)
{
    uint32_t pressed = 0;
    for (int i = 0; i < KEY_COUNT; i++) {
        const GPIO_PinState now = Key_Level((Key)i);
        if (now == GPIO_PIN_RESET && previous_keys[i] == GPIO_PIN_SET) {
            pressed |= 1U << i;
        }
        previous_keys[i] = now;
    }
    return pressed;
}

static void Level_Step(int delta)
{
    const int next = level + delta;
    level = (uint8_t)(next < 0 ? 0 : next > LEVEL_MAX ? LEVEL_MAX : next);
}

static void Keys_Apply(uint32_t pressed)
{
    if (pressed & (1U << KEY_BACK)) screen = SCREEN_MENU;
    if (pressed & (1U << KEY_ZERO)) level = 0;
    if (screen == SCREEN_MENU) {
        if (pressed & ((1U << KEY_UP) | (1U << KEY_DOWN))) {
            marked = marked == SCREEN_GAUGE ? SCREEN_BAR : SCREEN_GAUGE;
        }
        if (pressed & (1U << KEY_SELECT)) screen = marked;
    } else {
        if (pressed & (1U << KEY_UP)) Level_Step(-LEVEL_STEP);
        if (pressed & (1U << KEY_DOWN)) Level_Step(LEVEL_STEP);
    }
}

/* "50%" and the like. */
static void Level_Text(char* text)
{
    uint8_t n = 0;
    if (level >= 100) text[n++] = '1';
    if (level >= 10) text[n++] = (char)('0' + (level / 10) % 10);
    text[n++] = (char)('0' + level % 10);
    text[n++] = '%';
    text[n] = '\0';
}

static void Draw_Menu(void)
{
    if (RAISE == 0) {
        OLED_SetCursor(4, 2);
        OLED_WriteString("Menu", Font_11x18, WHITE);
        OLED_DrawLine(0, 21, 127, 21, WHITE);
    }
    OLED_SetCursor(16, 28 - RAISE);
    OLED_WriteString("Gauge", Font_7x10, WHITE);
    OLED_SetCursor(16, 44 - RAISE);
    OLED_WriteString("Bar", Font_7x10, WHITE);
    const uint8_t y = (uint8_t)((marked == SCREEN_GAUGE ? 26 : 42) - RAISE);
    OLED_DrawRectangle(2, y, 126, (uint8_t)(y + 13), WHITE);
}

/* A half-circle scale over the top with a needle at the level. The arc's angles count
 * from straight down towards the right, and its fifth argument is the end angle: 90 to
 * 270 is the upper half. */
static void Draw_Gauge(void)
{
    /* The needle's tip 22 pixels from the centre, every 18 degrees (a level step). */
    static const OLED_Vertex needle_tips[LEVEL_MAX / LEVEL_STEP + 1] = {
        {41, 52}, {42, 45}, {45, 39}, {50, 34}, {56, 31}, {63, 30}, {70, 31}, {76, 34}, {81, 39}, {84, 45}, {85, 52}};
    const uint8_t centre_y = 52 - RAISE;
    OLED_DrawArc(63, centre_y, 26, 90, 270, WHITE);
    OLED_DrawArc(63, centre_y, 27, 90, 270, WHITE);
    const OLED_Vertex tip = needle_tips[level / LEVEL_STEP];
    OLED_DrawLine(63, centre_y, tip.x, (uint8_t)(tip.y - RAISE), WHITE);
    OLED_DrawCircle(63, centre_y, 2, WHITE);
    char text[5];
    Level_Text(text);
    OLED_SetCursor(100, OLED_HEIGHT - 10);
    OLED_WriteString(text, Font_6x8, WHITE);
}

static void Draw_Bar(void)
{
    OLED_DrawRectangle(4, 24 - RAISE, 123, 39 - RAISE, WHITE);
    const uint8_t end = (uint8_t)(6 + level * 115 / LEVEL_MAX);
    for (uint8_t y = 26 - RAISE; y <= 37 - RAISE; y++) {
        if (level > 0) OLED_DrawLine(6, y, end, y, WHITE);
    }
    char text[5];
    Level_Text(text);
    OLED_SetCursor(50, 46 - RAISE);
    OLED_WriteString(text, Font_7x10, WHITE);
}

int main(void)
{
    (void)HAL_Init();
    Clock_Init();
    Pins_Init();
    Bus_Init();
    OLED_Init();

    while (1) {
        Keys_Apply(Keys_Pressed());
        const GPIO_PinState inverted =
            HAL_GPIO_ReadPin(HMI_SW_1_GPIO_Port, HMI_SW_1_Pin) == GPIO_PIN_RESET ? GPIO_PIN_SET : GPIO_PIN_RESET;
        HAL_GPIO_WritePin(HMI_LED_1_GPIO_Port, HMI_LED_1_Pin, inverted);
        if ((inverted == GPIO_PIN_SET) != (OLED_GetDisplayInverse() == ON)) {
            OLED_SetDisplayInverse(inverted == GPIO_PIN_SET ? ON : OFF);
        }

        OLED_Fill(BLACK);
        switch (screen) {
        case SCREEN_GAUGE: Draw_Gauge(); break;
        case SCREEN_BAR: Draw_Bar(); break;
        case SCREEN_MENU:
        default: Draw_Menu(); break;
        }
        OLED_UpdateScreen();
        HAL_Delay(FRAME_MS);
    }
}

/* ---- start-up: the 16 MHz internal oscillator, the board's pins, I2C1 at 100 kHz ---- */

static void Clock_Init(void)
{
    RCC_OscInitTypeDef oscillator = {};
    oscillator.OscillatorType = RCC_OSCILLATORTYPE_HSI;
    oscillator.HSIState = RCC_HSI_ON;
    oscillator.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    if (HAL_RCC_OscConfig(&oscillator) != HAL_OK) Error_Handler();

    RCC_ClkInitTypeDef clocks = {};
    clocks.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clocks.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
    if (HAL_RCC_ClockConfig(&clocks, FLASH_LATENCY_0) != HAL_OK) Error_Handler();
}

static void Pins_Init(void)
{
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOD_CLK_ENABLE();

    GPIO_InitTypeDef pins = {};
    pins.Mode = GPIO_MODE_INPUT;
    pins.Pull = GPIO_NOPULL;
    pins.Pin = HMI_BTN_2_Pin | HMI_BTN_3_Pin | HMI_BTN_4_Pin | HMI_BTN_5_Pin;
    HAL_GPIO_Init(GPIOB, &pins);
    pins.Pin = HMI_BTN_1_Pin | HMI_SW_1_Pin;
    HAL_GPIO_Init(GPIOD, &pins);

    HAL_GPIO_WritePin(HMI_LED_1_GPIO_Port, HMI_LED_1_Pin, GPIO_PIN_RESET);
    pins.Pin = HMI_LED_1_Pin;
    pins.Mode = GPIO_MODE_OUTPUT_PP;
    pins.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(HMI_LED_1_GPIO_Port, &pins);
}

static void Bus_Init(void)
{
    hi2c1.Instance = I2C1;
    hi2c1.Init.ClockSpeed = 100000;
    hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    if (HAL_I2C_Init(&hi2c1) != HAL_OK) Error_Handler();
}
