// Control of the host platform layer: the simulated board under the firmware, what
// the firmware asked of the platform, simulated time, and the hook a run takes
// control through (the board runner, Board/, runs the firmware's main on it).
//
// Time passes only where the chip would spend it waiting: in HAL_Delay and on the
// I2C wire. While the 1 ms tick runs, every tick calls the firmware's own
// SysTick_Handler. HAL_Delay is where a runner takes control: the delay hook runs at
// the entry of every HAL_Delay, before it waits; it may render, set button levels,
// and end the run by throwing an exception of its own, which unwinds through the
// firmware.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "stm32f4xx_hal.h"

namespace hal_sim {

// The board the firmware runs on: clock, pins, the I2C1 bus and the panel.
sim::Board& board();

// Power-up state of the layer and the board: time 0, tick stopped, uwTick 0,
// uwTickPrio 16, uwTickFreq 1, SystemCoreClock 16 MHz, clocks and gates at their
// reset values, records empty, no delay hook. The firmware's own static state (its
// handle hi2c1, the driver's buffer) is not the layer's to reset.
void reset();

// Lets simulated time pass, with the tick firing as it goes.
void advanceTime(uint64_t ns);

// Sets uwTick, e.g. just below its wrap at 2^32.
void setTick(uint32_t value);

// ---- what the firmware asked of the platform ----------------------------------

// One set-up call, in the order made, with the values passed: HAL_Init,
// HAL_NVIC_SetPriorityGrouping, HAL_InitTick, the HAL_MspInit and HAL_I2C_MspInit
// callbacks (recorded as the layer calls them), HAL_RCC_GateEnable,
// HAL_PWR_VoltageScalingConfig, HAL_RCC_OscConfig, HAL_RCC_ClockConfig,
// HAL_GPIO_Init and HAL_I2C_Init. Pin levels, bus traffic and delays have records
// of their own (board().gpio.history(), board().i2c.log(), delays()).
struct PlatformCall {
    uint64_t timeNs;
    std::string text;  // e.g. "HAL_GPIO_Init GPIOD Pin=0x00F0 Mode=0x1 Pull=0x0 Speed=0x0 Alternate=0x0"
};
const std::vector<PlatformCall>& calls();
std::vector<std::string> callTexts();

// Every HAL_Delay that has finished.
struct DelayRecord {
    uint32_t ms;  // as passed
    uint64_t startNs, endNs;
    uint32_t startTick, endTick;  // uwTick
};
const std::vector<DelayRecord>& delays();

// Empties the records of set-up calls and delays; a long run calls it as it goes, with
// board().i2c.clearLog() and board().gpio.clearHistory(), to keep its memory bounded.
void clearRecords();

// Settings of the chip as the platform calls left them.
struct PlatformState {
    // Flash interface and core
    bool prefetch = false;
    bool instructionCache = false;
    bool dataCache = false;
    uint32_t flashLatency = FLASH_LATENCY_0;
    uint32_t priorityGrouping = 0;  // as passed to HAL_NVIC_SetPriorityGrouping
    bool tickRunning = false;
    // Oscillators and clock tree
    bool hsiOn = true;
    uint32_t hsiCalibration = RCC_HSICALIBRATION_DEFAULT;
    bool hseOn = false;
    bool pllOn = false;
    RCC_PLLInitTypeDef pll{};
    uint32_t sysclkSource = RCC_SYSCLKSOURCE_HSI;
    uint32_t ahbDivider = RCC_SYSCLK_DIV1;
    uint32_t apb1Divider = RCC_HCLK_DIV1;
    uint32_t apb2Divider = RCC_HCLK_DIV1;
    // Regulator: the VOS bit, scale 1 at reset on this chip
    uint32_t voltageScaling = PWR_REGULATOR_VOLTAGE_SCALE1;
    // Clock gates: AHB1ENR, APB1ENR, APB2ENR
    uint32_t enableRegisters[3] = {};
    bool gateEnabled(HAL_RCC_GateTypeDef gate) const { return (enableRegisters[gate >> 8] >> (gate & 0xFFU)) & 1U; }
    // SCL frequency each I2C peripheral was set up for (0: not set up), I2C1..I2C3
    uint32_t i2cClockHz[3] = {};
};
const PlatformState& state();

// ---- running the firmware --------------------------------------------------------

// Called at the entry of every HAL_Delay with its argument, before it waits. Whoever
// runs the firmware (the board runner, a test) sets it; it may end the run by throwing
// an exception of its own. Returns the hook set before, for the caller to put back.
using DelayHook = std::function<void(uint32_t ms)>;
DelayHook setDelayHook(DelayHook hook);

}  // namespace hal_sim
