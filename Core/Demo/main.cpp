/* Start-up, demo screens and the frame loop. */
#include "main.h"

#include "OLED.h"

typedef enum : uint8_t {
    OLED_STATE_MPQ = 0,
    OLED_STATE_FONTS,
    OLED_STATE_LINE,
    OLED_STATE_RECTANGLE,
    OLED_STATE_CIRCLE,
    OLED_STATE_ARC,
    OLED_STATE_POLYLINE
} OLED_Test_state;

/* Buttons and LEDs of the frame loop, by index: previous screen, inverse, next screen. */
#define BUTTON_PREVIOUS 0
#define BUTTON_INVERSE 1
#define BUTTON_NEXT 2
#define BUTTON_COUNT 3

I2C_HandleTypeDef hi2c1;

static OLED_Test_state test_state = OLED_STATE_MPQ;
static GPIO_PinState current_button_state[BUTTON_COUNT];
static GPIO_PinState previous_button_state[BUTTON_COUNT];

static uint8_t start_x = 0;
static uint8_t start_r = 1;
static uint16_t start_angle = 0;

/* State of the line screen's random source; never seeded, so every power-up draws
 * the same sequence of lines. */
static uint32_t random_state = 1;

void SystemClock_Config(void);
static void MX_GPIO_Init(void);
static void MX_I2C1_Init(void);

void OLED_TestMPQ(void);
void OLED_TestFonts(void);
void OLED_TestLine(void);
void OLED_TestRectangle(void);
void OLED_TestCircle(uint8_t* x, uint8_t* r);
void OLED_TestArc(uint16_t* angle);
void OLED_TestPolyline(void);

static void OLED_TestNextScreen(void);
static void OLED_TestPreviousScreen(void);
static void OLED_TestClearPanel(void);
static bool OLED_TestPressed(int index);

int main(void)
{
    (void)HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_I2C1_Init();

    OLED_Init();
    HAL_Delay(1000);
    OLED_Fill(BLACK);
    OLED_UpdateScreen();
    HAL_Delay(1000);

    while (1) {
        current_button_state[BUTTON_PREVIOUS] = HAL_GPIO_ReadPin(HMI_BTN_2_GPIO_Port, HMI_BTN_2_Pin);
        current_button_state[BUTTON_INVERSE] = HAL_GPIO_ReadPin(HMI_BTN_3_GPIO_Port, HMI_BTN_3_Pin);
        current_button_state[BUTTON_NEXT] = HAL_GPIO_ReadPin(HMI_BTN_4_GPIO_Port, HMI_BTN_4_Pin);

        if (OLED_TestPressed(BUTTON_PREVIOUS)) {
            OLED_TestPreviousScreen();
        }
        if (OLED_TestPressed(BUTTON_NEXT)) {
            OLED_TestNextScreen();
        }
        if (OLED_TestPressed(BUTTON_INVERSE)) {
            OLED_SetDisplayInverse(OLED_GetDisplayInverse() == OFF ? ON : OFF);
        }

        HAL_GPIO_WritePin(HMI_LED_2_GPIO_Port, HMI_LED_2_Pin, current_button_state[BUTTON_PREVIOUS]);
        HAL_GPIO_WritePin(HMI_LED_3_GPIO_Port, HMI_LED_3_Pin, current_button_state[BUTTON_INVERSE]);
        HAL_GPIO_WritePin(HMI_LED_4_GPIO_Port, HMI_LED_4_Pin, current_button_state[BUTTON_NEXT]);

        for (int i = 0; i < BUTTON_COUNT; i++) {
            previous_button_state[i] = current_button_state[i];
        }

        switch (test_state) {
        case OLED_STATE_FONTS: OLED_TestFonts(); break;
        case OLED_STATE_LINE: OLED_TestLine(); break;
        case OLED_STATE_RECTANGLE: OLED_TestRectangle(); break;
        case OLED_STATE_CIRCLE: OLED_TestCircle(&start_x, &start_r); break;
        case OLED_STATE_ARC: OLED_TestArc(&start_angle); break;
        case OLED_STATE_POLYLINE: OLED_TestPolyline(); break;
        case OLED_STATE_MPQ:
        default: OLED_TestMPQ(); break;
        }

        OLED_UpdateScreen();
        HAL_Delay(100);
    }
}

/* ---- screen selection ------------------------------------------------------ */

/* A press is a fall from high (released) to low (pressed) between two samples. */
static bool OLED_TestPressed(int index)
{
    return current_button_state[index] != previous_button_state[index] && current_button_state[index] == GPIO_PIN_RESET;
}

static void OLED_TestClearPanel(void)
{
    OLED_Fill(BLACK);
    OLED_UpdateScreen();
}

static void OLED_TestPreviousScreen(void)
{
    test_state = (test_state == OLED_STATE_MPQ) ? OLED_STATE_POLYLINE : (OLED_Test_state)(test_state - 1);
    OLED_TestClearPanel();
}

static void OLED_TestNextScreen(void)
{
    test_state = (test_state == OLED_STATE_POLYLINE) ? OLED_STATE_MPQ : (OLED_Test_state)(test_state + 1);
    OLED_TestClearPanel();
}

/* ---- demo screens ------------------------------------------------------------ */

/* A line of a text screen: where it starts, its font and its text. */
typedef struct {
    uint8_t x;
    uint8_t y;
    const FontDef* font;
    const char* text;
} OLED_TestTextLine;

static const OLED_TestTextLine OLED_TestMPQLines[] = {
    {25, 5, &Font_11x18, "Morvane"},
    {36, 23, &Font_11x18, "Pavik"},
    {3, 41, &Font_11x18, "Quintaframe"},
};

static const OLED_TestTextLine OLED_TestFontLines[] = {
    {2, 0, &Font_16x26, "16x26"},
    {2, 26, &Font_11x18, "11x18"},
    {2, 44, &Font_7x10, "7x10"},
    {2, 54, &Font_6x8, "6x8"},
};

static void OLED_TestWriteLines(const OLED_TestTextLine* lines, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        OLED_SetCursor(lines[i].x, lines[i].y);
        OLED_WriteString(lines[i].text, *lines[i].font, WHITE);
    }
}

void OLED_TestMPQ(void)
{
    OLED_TestWriteLines(OLED_TestMPQLines, sizeof OLED_TestMPQLines / sizeof OLED_TestMPQLines[0]);
}

void OLED_TestFonts(void)
{
    OLED_TestWriteLines(OLED_TestFontLines, sizeof OLED_TestFontLines / sizeof OLED_TestFontLines[0]);
}

/* xorshift32: small, the same on every build, and free of the C library. Returns 31
 * random bits. */
static uint32_t OLED_TestRandom(void)
{
    random_state ^= random_state << 13;
    random_state ^= random_state >> 17;
    random_state ^= random_state << 5;
    return random_state >> 1;
}

void OLED_TestLine(void)
{
    const uint32_t random_x1 = OLED_TestRandom() % 128;
    const uint32_t random_x2 = OLED_TestRandom() % 128;
    OLED_DrawLine((uint8_t)random_x1, 0, (uint8_t)random_x2, 63, WHITE);
}

void OLED_TestRectangle(void)
{
    for (uint32_t delta = 0; delta < 5; delta++) {
        const uint8_t d = (uint8_t)(5 * delta);
        OLED_DrawRectangle((uint8_t)(d + 1), (uint8_t)(d + 1), (uint8_t)(127 - d), (uint8_t)(63 - d), WHITE);
    }
}

void OLED_TestCircle(uint8_t* x, uint8_t* r)
{
    OLED_DrawCircle(*x, 31, *r, WHITE);
    *r = (uint8_t)(*r + 1);
    *x = (uint8_t)(*x + 2);
    if (*x > 100) {
        *x = 0;
        *r = 1;
        OLED_Fill(BLACK);
    }
}

void OLED_TestArc(uint16_t* angle)
{
    OLED_Fill(BLACK);
    for (uint8_t radius = 5; radius <= 20; radius = (uint8_t)(radius + 5)) {
        OLED_DrawArc(63, 31, radius, *angle, (uint16_t)(*angle + 270), WHITE);
    }
    *angle = (uint16_t)(*angle + 10);
}

static const OLED_Vertex OLED_TestKite[5] = {{63, 11}, {43, 20}, {63, 51}, {83, 20}, {63, 11}};

void OLED_TestPolyline(void)
{
    OLED_DrawPolyline(OLED_TestKite, sizeof OLED_TestKite / sizeof OLED_TestKite[0], WHITE);
}

/* ---- board set-up ---------------------------------------------------------------- */

void SystemClock_Config(void)
{
    /* Both records start zeroed, and zero is already the setting of the fields not
     * named here: no PLL, the HSI as system clock, no bus clock divided. */
    static_assert(RCC_PLL_NONE == 0 && RCC_SYSCLKSOURCE_HSI == 0 && RCC_SYSCLK_DIV1 == 0 && RCC_HCLK_DIV1 == 0,
                  "the settings left out are zero");
    RCC_OscInitTypeDef RCC_OscInitStruct = {};
    RCC_ClkInitTypeDef RCC_ClkInitStruct = {};

    __HAL_RCC_PWR_CLK_ENABLE();
    __HAL_PWR_VOLTAGESCALING_CONFIG(PWR_REGULATOR_VOLTAGE_SCALE1);

    RCC_OscInitStruct.OscillatorType = RCC_OSCILLATORTYPE_HSI;
    RCC_OscInitStruct.HSIState = RCC_HSI_ON;
    RCC_OscInitStruct.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    if (HAL_RCC_OscConfig(&RCC_OscInitStruct) != HAL_OK) {
        Error_Handler();
    }

    RCC_ClkInitStruct.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    if (HAL_RCC_ClockConfig(&RCC_ClkInitStruct, FLASH_LATENCY_0) != HAL_OK) {
        Error_Handler();
    }
}

static void MX_I2C1_Init(void)
{
    /* hi2c1 starts zeroed, and zero is already the setting of the fields not named
     * here: duty cycle 2, own addresses 0, no dual address, no general call, clock
     * stretching on. */
    static_assert(I2C_DUTYCYCLE_2 == 0 && I2C_DUALADDRESS_DISABLE == 0 && I2C_GENERALCALL_DISABLE == 0 &&
                      I2C_NOSTRETCH_DISABLE == 0,
                  "the settings left out are zero");
    hi2c1.Instance = I2C1;
    hi2c1.Init.ClockSpeed = 100000;
    hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    if (HAL_I2C_Init(&hi2c1) != HAL_OK) {
        Error_Handler();
    }
}

static void MX_GPIO_Init(void)
{
    GPIO_InitTypeDef GPIO_InitStruct = {};

    __HAL_RCC_GPIOH_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOD_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();

    /* The LEDs are low before they become outputs. */
    HAL_GPIO_WritePin(GPIOD, HMI_LED_4_Pin | HMI_LED_3_Pin | HMI_LED_2_Pin | HMI_LED_1_Pin, GPIO_PIN_RESET);

    /* The record starts zeroed: an input without pull. */
    static_assert(GPIO_MODE_INPUT == 0 && GPIO_NOPULL == 0, "an input without pull is zero");
    GPIO_InitStruct.Pin = HMI_BTN_5_Pin | HMI_BTN_4_Pin | HMI_BTN_3_Pin | HMI_BTN_2_Pin;
    HAL_GPIO_Init(GPIOB, &GPIO_InitStruct);

    GPIO_InitStruct.Pin = HMI_BTN_1_Pin | HMI_SW_4_Pin | HMI_SW_3_Pin | HMI_SW_2_Pin | HMI_SW_1_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_INPUT;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    HAL_GPIO_Init(GPIOD, &GPIO_InitStruct);

    GPIO_InitStruct.Pin = HMI_LED_4_Pin | HMI_LED_3_Pin | HMI_LED_2_Pin | HMI_LED_1_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(GPIOD, &GPIO_InitStruct);
}

/* A failed set-up step is not fatal: start-up goes on with the next step. */
void Error_Handler(void) {}
