/* The platform API the firmware calls: core, tick, RCC, PWR, FLASH, Cortex, GPIO and
 * I2C. One header for every build; Drivers/HAL/Target implements it on the chip's
 * registers, Drivers/HAL/Sim on the simulated board. Names and signatures follow the
 * STM32F4xx HAL. */
#ifndef STM32F4XX_HAL_H
#define STM32F4XX_HAL_H

#include "stm32f4xx_hal_conf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- core and tick ---------------------------------------------------- */

typedef enum {
    HAL_TICK_FREQ_10HZ = 100U,
    HAL_TICK_FREQ_100HZ = 10U,
    HAL_TICK_FREQ_1KHZ = 1U,
    HAL_TICK_FREQ_DEFAULT = HAL_TICK_FREQ_1KHZ
} HAL_TickFreqTypeDef;

extern __IO uint32_t uwTick;
extern uint32_t uwTickPrio;
extern HAL_TickFreqTypeDef uwTickFreq;
extern uint32_t SystemCoreClock;

HAL_StatusTypeDef HAL_Init(void);
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority);
void HAL_MspInit(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
void HAL_Delay(uint32_t Delay);
void SystemInit(void);

/* ---- Cortex ------------------------------------------------------------ */

#define NVIC_PRIORITYGROUP_0 0x00000007U
#define NVIC_PRIORITYGROUP_1 0x00000006U
#define NVIC_PRIORITYGROUP_2 0x00000005U
#define NVIC_PRIORITYGROUP_3 0x00000004U
#define NVIC_PRIORITYGROUP_4 0x00000003U

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);

/* ---- FLASH ------------------------------------------------------------- */

#define FLASH_LATENCY_0 0x00000000U
#define FLASH_LATENCY_1 0x00000001U
#define FLASH_LATENCY_2 0x00000002U
#define FLASH_LATENCY_3 0x00000003U
#define FLASH_LATENCY_4 0x00000004U
#define FLASH_LATENCY_5 0x00000005U

/* ---- RCC ----------------------------------------------------------------- */

#define RCC_OSCILLATORTYPE_NONE 0x00000000U
#define RCC_OSCILLATORTYPE_HSE 0x00000001U
#define RCC_OSCILLATORTYPE_HSI 0x00000002U
#define RCC_OSCILLATORTYPE_LSE 0x00000004U
#define RCC_OSCILLATORTYPE_LSI 0x00000008U

#define RCC_HSE_OFF 0x00000000U
#define RCC_HSE_ON 0x00010000U
#define RCC_HSE_BYPASS 0x00050000U
#define RCC_HSI_OFF 0x00000000U
#define RCC_HSI_ON 0x00000001U
#define RCC_LSE_OFF 0x00000000U
#define RCC_LSE_ON 0x00000001U
#define RCC_LSI_OFF 0x00000000U
#define RCC_LSI_ON 0x00000001U
#define RCC_HSICALIBRATION_DEFAULT 0x10U

#define RCC_PLL_NONE 0x00000000U
#define RCC_PLL_OFF 0x00000001U
#define RCC_PLL_ON 0x00000002U
#define RCC_PLLSOURCE_HSI 0x00000000U
#define RCC_PLLSOURCE_HSE 0x00400000U

#define RCC_CLOCKTYPE_SYSCLK 0x00000001U
#define RCC_CLOCKTYPE_HCLK 0x00000002U
#define RCC_CLOCKTYPE_PCLK1 0x00000004U
#define RCC_CLOCKTYPE_PCLK2 0x00000008U

#define RCC_SYSCLKSOURCE_HSI 0x00000000U
#define RCC_SYSCLKSOURCE_HSE 0x00000001U
#define RCC_SYSCLKSOURCE_PLLCLK 0x00000002U

/* AHB prescaler: the HPRE field of RCC_CFGR (bits 7:4). */
#define RCC_SYSCLK_DIV1 0x00000000U
#define RCC_SYSCLK_DIV2 0x00000080U
#define RCC_SYSCLK_DIV4 0x00000090U
#define RCC_SYSCLK_DIV8 0x000000A0U
#define RCC_SYSCLK_DIV16 0x000000B0U
#define RCC_SYSCLK_DIV64 0x000000C0U
#define RCC_SYSCLK_DIV128 0x000000D0U
#define RCC_SYSCLK_DIV256 0x000000E0U
#define RCC_SYSCLK_DIV512 0x000000F0U

/* APB prescalers: the PPRE1 field of RCC_CFGR (bits 12:10); PPRE2 is the same
 * value shifted left by 3. */
#define RCC_HCLK_DIV1 0x00000000U
#define RCC_HCLK_DIV2 0x00001000U
#define RCC_HCLK_DIV4 0x00001400U
#define RCC_HCLK_DIV8 0x00001800U
#define RCC_HCLK_DIV16 0x00001C00U

typedef struct {
    uint32_t PLLState;
    uint32_t PLLSource;
    uint32_t PLLM;
    uint32_t PLLN;
    uint32_t PLLP;
    uint32_t PLLQ;
} RCC_PLLInitTypeDef;

typedef struct {
    uint32_t OscillatorType;
    uint32_t HSEState;
    uint32_t LSEState;
    uint32_t HSIState;
    uint32_t HSICalibrationValue;
    uint32_t LSIState;
    RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
    uint32_t ClockType;
    uint32_t SYSCLKSource;
    uint32_t AHBCLKDivider;
    uint32_t APB1CLKDivider;
    uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

#define CLOCKSWITCH_TIMEOUT_VALUE 5000U

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
uint32_t HAL_RCC_GetSysClockFreq(void);
uint32_t HAL_RCC_GetHCLKFreq(void);
uint32_t HAL_RCC_GetPCLK1Freq(void);
uint32_t HAL_RCC_GetPCLK2Freq(void);

/* Peripheral clock gates, named by their enable bit: bus register and bit number. */
typedef enum {
    HAL_RCC_GATE_GPIOA = 0x000U, /* AHB1ENR bit 0 */
    HAL_RCC_GATE_GPIOB = 0x001U,
    HAL_RCC_GATE_GPIOC = 0x002U,
    HAL_RCC_GATE_GPIOD = 0x003U,
    HAL_RCC_GATE_GPIOE = 0x004U,
    HAL_RCC_GATE_GPIOH = 0x007U,
    HAL_RCC_GATE_I2C1 = 0x115U, /* APB1ENR bit 21 */
    HAL_RCC_GATE_I2C2 = 0x116U,
    HAL_RCC_GATE_I2C3 = 0x117U,
    HAL_RCC_GATE_PWR = 0x11CU,   /* APB1ENR bit 28 */
    HAL_RCC_GATE_SYSCFG = 0x20EU /* APB2ENR bit 14 */
} HAL_RCC_GateTypeDef;

/* Sets the enable bit and reads it back, so the clock runs before the next access. */
void HAL_RCC_GateEnable(HAL_RCC_GateTypeDef gate);

#define __HAL_RCC_GPIOA_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOA)
#define __HAL_RCC_GPIOB_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOB)
#define __HAL_RCC_GPIOC_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOC)
#define __HAL_RCC_GPIOD_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOD)
#define __HAL_RCC_GPIOE_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOE)
#define __HAL_RCC_GPIOH_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_GPIOH)
#define __HAL_RCC_I2C1_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_I2C1)
#define __HAL_RCC_I2C2_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_I2C2)
#define __HAL_RCC_I2C3_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_I2C3)
#define __HAL_RCC_PWR_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_PWR)
#define __HAL_RCC_SYSCFG_CLK_ENABLE() HAL_RCC_GateEnable(HAL_RCC_GATE_SYSCFG)

/* ---- PWR ------------------------------------------------------------------ */

/* The VOS bit of PWR_CR (bit 14): 1 = scale 1, 0 = scale 2. */
#define PWR_REGULATOR_VOLTAGE_SCALE1 0x00004000U
#define PWR_REGULATOR_VOLTAGE_SCALE2 0x00000000U

/* Writes VOS and reads it back. */
void HAL_PWR_VoltageScalingConfig(uint32_t VoltageScaling);

#define __HAL_PWR_VOLTAGESCALING_CONFIG(__REGULATOR__) HAL_PWR_VoltageScalingConfig(__REGULATOR__)

/* ---- GPIO ------------------------------------------------------------------ */

#define GPIO_PIN_0 ((uint16_t)0x0001)
#define GPIO_PIN_1 ((uint16_t)0x0002)
#define GPIO_PIN_2 ((uint16_t)0x0004)
#define GPIO_PIN_3 ((uint16_t)0x0008)
#define GPIO_PIN_4 ((uint16_t)0x0010)
#define GPIO_PIN_5 ((uint16_t)0x0020)
#define GPIO_PIN_6 ((uint16_t)0x0040)
#define GPIO_PIN_7 ((uint16_t)0x0080)
#define GPIO_PIN_8 ((uint16_t)0x0100)
#define GPIO_PIN_9 ((uint16_t)0x0200)
#define GPIO_PIN_10 ((uint16_t)0x0400)
#define GPIO_PIN_11 ((uint16_t)0x0800)
#define GPIO_PIN_12 ((uint16_t)0x1000)
#define GPIO_PIN_13 ((uint16_t)0x2000)
#define GPIO_PIN_14 ((uint16_t)0x4000)
#define GPIO_PIN_15 ((uint16_t)0x8000)
#define GPIO_PIN_All ((uint16_t)0xFFFF)

/* Mode encoding: bits 1:0 the MODER value, bit 4 the open-drain output type. */
#define GPIO_MODE_INPUT 0x00000000U
#define GPIO_MODE_OUTPUT_PP 0x00000001U
#define GPIO_MODE_OUTPUT_OD 0x00000011U
#define GPIO_MODE_AF_PP 0x00000002U
#define GPIO_MODE_AF_OD 0x00000012U
#define GPIO_MODE_ANALOG 0x00000003U

#define GPIO_NOPULL 0x00000000U
#define GPIO_PULLUP 0x00000001U
#define GPIO_PULLDOWN 0x00000002U

#define GPIO_SPEED_FREQ_LOW 0x00000000U
#define GPIO_SPEED_FREQ_MEDIUM 0x00000001U
#define GPIO_SPEED_FREQ_HIGH 0x00000002U
#define GPIO_SPEED_FREQ_VERY_HIGH 0x00000003U

#define GPIO_AF4_I2C1 ((uint8_t)0x04)
#define GPIO_AF4_I2C2 ((uint8_t)0x04)
#define GPIO_AF4_I2C3 ((uint8_t)0x04)

typedef enum { GPIO_PIN_RESET = 0, GPIO_PIN_SET } GPIO_PinState;

typedef struct {
    uint32_t Pin;
    uint32_t Mode;
    uint32_t Pull;
    uint32_t Speed;
    uint32_t Alternate;
} GPIO_InitTypeDef;

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);

/* ---- I2C -------------------------------------------------------------------- */

#define I2C_DUTYCYCLE_2 0x00000000U
#define I2C_DUTYCYCLE_16_9 0x00004000U
#define I2C_ADDRESSINGMODE_7BIT 0x00004000U
#define I2C_ADDRESSINGMODE_10BIT 0x0000C000U
#define I2C_DUALADDRESS_DISABLE 0x00000000U
#define I2C_DUALADDRESS_ENABLE 0x00000001U
#define I2C_GENERALCALL_DISABLE 0x00000000U
#define I2C_GENERALCALL_ENABLE 0x00000040U
#define I2C_NOSTRETCH_DISABLE 0x00000000U
#define I2C_NOSTRETCH_ENABLE 0x00000080U
#define I2C_MEMADD_SIZE_8BIT 0x00000001U
#define I2C_MEMADD_SIZE_16BIT 0x00000010U

/* How long the bus may stay busy before a transfer gives up, in ms. */
#define I2C_TIMEOUT_BUSY_FLAG 25U

typedef enum {
    HAL_I2C_STATE_RESET = 0x00U,
    HAL_I2C_STATE_READY = 0x20U,
    HAL_I2C_STATE_BUSY = 0x24U,
    HAL_I2C_STATE_BUSY_TX = 0x21U,
    HAL_I2C_STATE_BUSY_RX = 0x22U,
    HAL_I2C_STATE_LISTEN = 0x28U,
    HAL_I2C_STATE_ABORT = 0x60U,
    HAL_I2C_STATE_TIMEOUT = 0xA0U,
    HAL_I2C_STATE_ERROR = 0xE0U
} HAL_I2C_StateTypeDef;

typedef enum {
    HAL_I2C_MODE_NONE = 0x00U,
    HAL_I2C_MODE_MASTER = 0x10U,
    HAL_I2C_MODE_SLAVE = 0x20U,
    HAL_I2C_MODE_MEM = 0x40U
} HAL_I2C_ModeTypeDef;

#define HAL_I2C_ERROR_NONE 0x00000000U
#define HAL_I2C_ERROR_BERR 0x00000001U
#define HAL_I2C_ERROR_ARLO 0x00000002U
#define HAL_I2C_ERROR_AF 0x00000004U
#define HAL_I2C_ERROR_OVR 0x00000008U
#define HAL_I2C_ERROR_TIMEOUT 0x00000020U

typedef struct {
    uint32_t ClockSpeed;
    uint32_t DutyCycle;
    uint32_t OwnAddress1;
    uint32_t AddressingMode;
    uint32_t DualAddressMode;
    uint32_t OwnAddress2;
    uint32_t GeneralCallMode;
    uint32_t NoStretchMode;
} I2C_InitTypeDef;

typedef struct __I2C_HandleTypeDef {
    I2C_TypeDef* Instance;
    I2C_InitTypeDef Init;
    uint8_t* pBuffPtr;
    uint16_t XferSize;
    __IO uint16_t XferCount;
    __IO uint32_t XferOptions;
    __IO uint32_t PreviousState;
    HAL_LockTypeDef Lock;
    __IO HAL_I2C_StateTypeDef State;
    __IO HAL_I2C_ModeTypeDef Mode;
    __IO uint32_t ErrorCode;
    __IO uint32_t Devaddress;
    __IO uint32_t Memaddress;
    __IO uint32_t MemaddSize;
} I2C_HandleTypeDef;

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c);
void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c);
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout);
HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c);
uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c);

#ifdef __cplusplus
}
#endif

#endif
