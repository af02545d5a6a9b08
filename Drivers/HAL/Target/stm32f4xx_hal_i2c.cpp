/* I2C master on the STM32F4 I2C peripheral (RM0090 section 27), write only, without
 * interrupt handlers.
 *
 * Sleeping: on I2C1, while the tick can wake the core, the waits for events of a
 * transfer (START sent, address acknowledged, byte taken, last byte shifted out, and
 * the faults) sleep with WFE instead of polling. The peripheral's event and error
 * interrupts are enabled in CR2 but stay disabled in the NVIC; with SCR.SEVONPEND the
 * line turning pending is an event that wakes the core, and so is every tick, so a
 * wait still sees its time-out. The pending bit is cleared before each sleep so that
 * the next rise is a new event; the line is level-sensitive, so a flag that is up
 * already pends again at once and the WFE returns at once: no flag is slept through.
 * The waits without an event (bus idle, STOP sent) and every wait on another instance
 * poll, and so does every wait while the tick cannot wake the core (stopped, masked,
 * or called from a handler).
 *
 * Bounds: no wait in this module is unbounded, whatever Timeout the caller passes.
 *  - Before a transfer the bus must turn idle within I2C_TIMEOUT_BUSY_FLAG (25 ms),
 *    else HAL_BUSY.
 *  - Each event of a transfer (START sent, address acknowledged, byte taken, last
 *    byte shifted out, STOP sent) must come within the caller's Timeout and at
 *    most within I2C_EVENT_TIMEOUT_MS (25 ms), else HAL_TIMEOUT. A byte takes 90 us
 *    at 100 kHz, so only a device stretching the clock that long or a stuck bus
 *    gets there.
 *    With the busy check, a transfer of n data bytes ends within (n + 7) x 25 ms.
 *  - Every tick-based wait that polls also ends after a poll count that cannot be
 *    reached sooner than its time-out, so a stopped tick cannot hang it either; a
 *    wait sleeps only while the tick wakes the core.
 *  - Freeing a stuck bus clocks at most I2C_RECOVERY_CLOCKS + 1 pulses of about
 *    20 us, waiting at most 1 ms for a stretched SCL to rise after each: about 12 ms
 *    at worst, on top of the transfer's own bound.
 * After a time-out, a bus error or a lost arbitration, and after a bus that stays
 * busy, the bus is freed (SCL clocked by hand while a device holds a line low, on the
 * port-B pin pairs of I2C1 and I2C2), the peripheral is reset (SWRST) and programmed
 * again: the handle is ready and the next transfer starts afresh instead of failing
 * behind a wedged bus. */
#include "stm32f4xx_hal_target.h"

namespace {

constexpr uint32_t I2C_EVENT_TIMEOUT_MS = 25U;
constexpr uint32_t I2C_SCL_RISE_TIMEOUT_MS = 1U;
/* A device stuck in the middle of a byte needs at most 8 more clocks to reach the
 * acknowledge slot, and one more to let SDA go. */
constexpr uint32_t I2C_RECOVERY_CLOCKS = 9U;
/* Half a period of the hand-made clock: about 10 us at most core clocks (<= 50 kHz). */
constexpr uint32_t I2C_RECOVERY_HALF_PERIOD_DIVIDER = 100000U;

constexpr uint32_t I2C_STANDARD_MODE_MAX_HZ = 100000U;
constexpr uint32_t I2C_FAST_MODE_MAX_HZ = 400000U;
constexpr uint32_t I2C_STANDARD_MODE_MIN_PCLK = 2000000U;
constexpr uint32_t I2C_FAST_MODE_MIN_PCLK = 4000000U;
constexpr uint32_t I2C_MAX_PCLK = 50000000U;
constexpr uint32_t GPIO_AF_I2C = 4U;
constexpr uint32_t I2C_SR1_FAULTS = I2C_SR1_AF | I2C_SR1_ARLO | I2C_SR1_BERR;

/* ITBUFEN makes the event line follow TXE as well: set only while bytes are fed, as
 * TXE stays set during the wait for BTF and would keep the line up. */
constexpr uint32_t I2C_CR2_WAKE_SOURCES = I2C_CR2_ITEVTEN | I2C_CR2_ITBUFEN | I2C_CR2_ITERREN;
constexpr uint32_t I2C1_EV_PENDING_WORD = I2C1_EV_IRQn / 32U;
constexpr uint32_t I2C1_EV_PENDING_BIT = 1U << (I2C1_EV_IRQn % 32U);
constexpr uint32_t I2C1_ER_PENDING_WORD = I2C1_ER_IRQn / 32U;
constexpr uint32_t I2C1_ER_PENDING_BIT = 1U << (I2C1_ER_IRQn % 32U);

/* The BERR and ARLO flags of SR1 (bits 8 and 9) read as the handle's error codes. */
constexpr uint32_t I2C_SR1_ERROR_SHIFT = 8U;
static_assert(I2C_SR1_BERR >> I2C_SR1_ERROR_SHIFT == HAL_I2C_ERROR_BERR);
static_assert(I2C_SR1_ARLO >> I2C_SR1_ERROR_SHIFT == HAL_I2C_ERROR_ARLO);

/* The bus pins that can be freed by hand are those of port B, where SDA is the pin
 * after SCL: I2C1 on PB6/PB7 or PB8/PB9, I2C2 on PB10/PB11. Of these, the pair in use
 * is the one switched to the I2C alternate function. SCL is an even pin, so both
 * pins of a pair have their fields side by side in MODER and in one AFR register. */
GPIO_TypeDef* const BUS_PORT = GPIOB;
constexpr uint32_t I2C1_FIRST_SCL_PIN = 6U;
constexpr uint32_t I2C1_LAST_SCL_PIN = 8U;
constexpr uint32_t I2C2_SCL_PIN = 10U;
constexpr uint32_t NO_SCL_PIN = 0U;
constexpr uint32_t PAIR_MODER_I2C = (GPIO_MODER_ALTERNATE << 2) | GPIO_MODER_ALTERNATE;
constexpr uint32_t PAIR_AFR_I2C = (GPIO_AF_I2C << 4) | GPIO_AF_I2C;

uint32_t bus_scl_pin(const I2C_TypeDef* i2c)
{
    uint32_t pin = I2C2_SCL_PIN;
    uint32_t last = I2C2_SCL_PIN;
    if (i2c == I2C1) {
        pin = I2C1_FIRST_SCL_PIN;
        last = I2C1_LAST_SCL_PIN;
    } else if (i2c != I2C2) {
        return NO_SCL_PIN;
    }
    for (; pin <= last; pin += 2U) {
        if (((BUS_PORT->MODER >> (2U * pin)) & 0xFU) == PAIR_MODER_I2C &&
            ((BUS_PORT->AFR[pin >> 3] >> (4U * (pin & 7U))) & 0xFFU) == PAIR_AFR_I2C) {
            return pin;
        }
    }
    return NO_SCL_PIN;
}

/* A device that lost clocks in the middle of a byte holds SDA low until it has shifted
 * the rest out: clock SCL by hand (both lines open-drain outputs, released unless
 * pulled low) until SDA is released, then put a STOP on the bus and give both pins
 * back to the peripheral. */
void free_bus(uint32_t scl_pin)
{
    GPIO_TypeDef* const gpio = BUS_PORT;
    const uint32_t scl = 1U << scl_pin;
    const uint32_t sda = scl << 1;
    if ((gpio->IDR & (scl | sda)) == (scl | sda)) {
        return;
    }
    const uint32_t half_period = SystemCoreClock / I2C_RECOVERY_HALF_PERIOD_DIVIDER;
    const uint32_t moder = gpio->MODER;
    const uint32_t otyper = gpio->OTYPER;
    const uint32_t both_outputs = (GPIO_MODER_OUTPUT << 2) | GPIO_MODER_OUTPUT;
    gpio->BSRR = scl | sda;
    gpio->OTYPER = otyper | scl | sda;
    hal_target::set_field(gpio->MODER, 2U * scl_pin, 0xFU, both_outputs);

    for (uint32_t clock = 0U; clock <= I2C_RECOVERY_CLOCKS; clock++) {
        /* The last pulse is the STOP's: SDA low while SCL is, released while SCL is high. */
        const bool stop = clock == I2C_RECOVERY_CLOCKS || (gpio->IDR & sda) != 0U;
        gpio->BSRR = scl << 16;
        hal_target::spin_cycles(half_period);
        if (stop) {
            gpio->BSRR = sda << 16;
            hal_target::spin_cycles(half_period);
        }
        gpio->BSRR = scl;
        (void)hal_target::wait_for_bits(gpio->IDR, scl, scl, I2C_SCL_RISE_TIMEOUT_MS);
        hal_target::spin_cycles(half_period);
        if (stop) {
            gpio->BSRR = sda;
            hal_target::spin_cycles(half_period);
            break;
        }
    }
    gpio->MODER = moder;
    gpio->OTYPER = otyper;
}

/* Resets the peripheral (SWRST), whatever ran before (a debugger, an older image, a
 * wedged transfer), then programs timing, addressing and mode from the handle's Init
 * and enables it. HAL_ERROR, with the peripheral left reset and off, for settings it
 * cannot run. No bus traffic. */
HAL_StatusTypeDef restart(I2C_HandleTypeDef* hi2c)
{
    I2C_TypeDef* const i2c = hi2c->Instance;
    i2c->CR1 = I2C_CR1_SWRST;
    i2c->CR1 = 0U;

    const I2C_InitTypeDef& init = hi2c->Init;
    const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
    const uint32_t speed = init.ClockSpeed;
    const bool standard_mode = speed <= I2C_STANDARD_MODE_MAX_HZ;
    if (speed == 0U || speed > I2C_FAST_MODE_MAX_HZ ||
        pclk1 < (standard_mode ? I2C_STANDARD_MODE_MIN_PCLK : I2C_FAST_MODE_MIN_PCLK) || pclk1 > I2C_MAX_PCLK) {
        return HAL_ERROR;
    }

    const uint32_t freq_mhz = pclk1 / 1000000U;
    i2c->CR2 = freq_mhz;

    /* SCL high and low times in PCLK1 periods, rounded up so the bus never runs faster
     * than asked: a period is 2 CCR (standard), 3 CCR (fast, duty 2) or 25 CCR (fast,
     * duty 16/9). TRISE is the longest rise time allowed (1000 ns standard, 300 ns
     * fast) in PCLK1 periods, plus one. */
    const bool duty_16_9 = init.DutyCycle == I2C_DUTYCYCLE_16_9;
    const uint32_t periods = standard_mode ? 2U : duty_16_9 ? 25U : 3U;
    uint32_t ccr = (pclk1 - 1U) / (speed * periods) + 1U;
    if (standard_mode) {
        i2c->TRISE = freq_mhz + 1U;
        ccr = ccr < 4U ? 4U : ccr;
    } else {
        i2c->TRISE = freq_mhz * 3U / 10U + 1U; /* 300 ns */
        ccr = (ccr & I2C_CCR_CCR_Msk) | I2C_CCR_FS | (duty_16_9 ? I2C_CCR_DUTY : 0U);
    }
    i2c->CCR = ccr;

    i2c->OAR1 = init.AddressingMode | init.OwnAddress1;
    i2c->OAR2 = init.DualAddressMode | init.OwnAddress2;
    i2c->CR1 = (init.GeneralCallMode & I2C_CR1_ENGC) | (init.NoStretchMode & I2C_CR1_NOSTRETCH) | I2C_CR1_PE;
    return HAL_OK;
}

/* Out of line: called from four places, it costs less flash as a call. */
__attribute__((noinline)) void end_transfer(I2C_HandleTypeDef* hi2c)
{
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
}

/* Leaves the bus free and the peripheral freshly programmed and ready. */
void recover(I2C_HandleTypeDef* hi2c)
{
    const uint32_t scl_pin = bus_scl_pin(hi2c->Instance);
    if (scl_pin != NO_SCL_PIN) {
        free_bus(scl_pin);
    }
    (void)restart(hi2c);
    end_transfer(hi2c);
}

/* Ends a transfer that cannot go on: records `error` and frees the bus. */
HAL_StatusTypeDef abort_transfer(I2C_HandleTypeDef* hi2c, uint32_t error, HAL_StatusTypeDef status)
{
    hi2c->ErrorCode = hi2c->ErrorCode | error;
    recover(hi2c);
    return status;
}

/* Requests a STOP and waits until the peripheral has put it on the bus: CR1 must not
 * be written while STOP is pending, or a second condition may be requested. */
bool send_stop(I2C_TypeDef* i2c)
{
    i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
    return hal_target::wait_for_bits(i2c->CR1, I2C_CR1_STOP, 0U, I2C_EVENT_TIMEOUT_MS);
}

/* True when the tick wakes a sleeping core: SysTick counts with its interrupt on, and
 * the core runs in thread mode with no interrupt masked (PRIMASK, FAULTMASK, BASEPRI
 * all clear), so the SysTick exception is taken every millisecond. A wait may sleep
 * only then: with the tick stopped nothing would end it but the event it waits for. */
bool tick_wakes()
{
    constexpr uint32_t ARMED = SysTick_CTRL_ENABLE | SysTick_CTRL_TICKINT;
    uint32_t ipsr;
    uint32_t primask;
    uint32_t faultmask;
    uint32_t basepri;
    __asm__ volatile("mrs %0, ipsr" : "=r"(ipsr));
    __asm__ volatile("mrs %0, primask" : "=r"(primask));
    __asm__ volatile("mrs %0, faultmask" : "=r"(faultmask));
    __asm__ volatile("mrs %0, basepri" : "=r"(basepri));
    return (((SysTick->CTRL & ARMED) ^ ARMED) | ipsr | primask | faultmask | basepri) == 0U;
}

/* Waits until `flag` or a fault is set in SR1, or timeout_ms have passed since the
 * tick read `start`; SR1 as last read. Sleeping (see the top of this file) or polling
 * as wait_for_bits, which counts from its own start. */
__attribute__((always_inline)) inline uint32_t wait_for_event(I2C_TypeDef* i2c, uint32_t flag, uint32_t start,
                                                              uint32_t timeout_ms, bool sleep)
{
    const uint32_t wanted = flag | I2C_SR1_FAULTS;
    if (!sleep) {
        (void)hal_target::wait_for_any_bit(i2c->SR1, wanted, timeout_ms);
        return i2c->SR1;
    }
    /* Sleep first, look after: the event is rarely there yet, and when it is, its line
     * pends again as soon as it is cleared and the WFE returns at once. */
    uint32_t sr1;
    do {
        NVIC->ICPR[I2C1_EV_PENDING_WORD] = I2C1_EV_PENDING_BIT;
        __asm__ volatile("wfe" ::: "memory");
        sr1 = i2c->SR1;
    } while ((sr1 & wanted) == 0U && uwTick - start <= timeout_ms);
    return sr1;
}

/* How the wait for SR1 event `flag` ended; HAL_OK when it came. Otherwise the transfer
 * ends here: after a missing acknowledge with a STOP (HAL_ERROR), after a bus fault
 * (HAL_ERROR) or a time-out (HAL_TIMEOUT) with a full recovery. */
HAL_StatusTypeDef event_outcome(I2C_HandleTypeDef* hi2c, I2C_TypeDef* i2c, uint32_t flag)
{
    const uint32_t sr1 = i2c->SR1;
    if ((sr1 & flag) != 0U) {
        return HAL_OK;
    }
    if ((sr1 & I2C_SR1_AF) != 0U) {
        const bool stopped = send_stop(i2c);
        i2c->SR1 = 0xFFFFU & ~I2C_SR1_AF; /* the error flags clear on a written 0 */
        hi2c->ErrorCode = hi2c->ErrorCode | HAL_I2C_ERROR_AF;
        if (stopped) {
            end_transfer(hi2c);
        } else {
            recover(hi2c);
        }
        return HAL_ERROR;
    }
    if ((sr1 & I2C_SR1_FAULTS) != 0U) {
        return abort_transfer(hi2c, (sr1 & (I2C_SR1_ARLO | I2C_SR1_BERR)) >> I2C_SR1_ERROR_SHIFT, HAL_ERROR);
    }
    return abort_transfer(hi2c, HAL_I2C_ERROR_TIMEOUT, HAL_TIMEOUT);
}

}  // namespace

/* The board's own version replaces this one. */
__attribute__((weak)) void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c) { UNUSED(hi2c); }

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c)
{
    if (hi2c == nullptr || hi2c->Instance == nullptr) {
        return HAL_ERROR;
    }
    if (hi2c->State == HAL_I2C_STATE_RESET) {
        hi2c->Lock = HAL_UNLOCKED;
        HAL_I2C_MspInit(hi2c);
    }
    hi2c->State = HAL_I2C_STATE_BUSY;
    /* A pending interrupt, even a disabled one, is an event: the I2C waits sleep on it. */
    SCB->SCR = SCB->SCR | SCB_SCR_SEVONPEND;

    if (restart(hi2c) != HAL_OK) {
        /* Settings the peripheral cannot run: the handle says so, and refuses transfers. */
        hi2c->State = HAL_I2C_STATE_ERROR;
        return HAL_ERROR;
    }

    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    end_transfer(hi2c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout)
{
    if (hi2c == nullptr || (pData == nullptr && Size != 0U)) {
        return HAL_ERROR;
    }
    if (hi2c->State != HAL_I2C_STATE_READY) {
        return HAL_BUSY;
    }
    I2C_TypeDef* const i2c = hi2c->Instance;
    if ((i2c->SR2 & I2C_SR2_BUSY) != 0U &&
        !hal_target::wait_for_bits(i2c->SR2, I2C_SR2_BUSY, 0U, I2C_TIMEOUT_BUSY_FLAG)) {
        /* Nothing is sent; the bus is freed for the next attempt. */
        hi2c->ErrorCode = HAL_I2C_ERROR_TIMEOUT;
        recover(hi2c);
        return HAL_BUSY;
    }

    i2c->CR1 = (i2c->CR1 & ~I2C_CR1_POS) | I2C_CR1_PE;
    hi2c->State = HAL_I2C_STATE_BUSY_TX;
    hi2c->Mode = HAL_I2C_MODE_MEM;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;

    const uint32_t timeout_ms = Timeout < I2C_EVENT_TIMEOUT_MS ? Timeout : I2C_EVENT_TIMEOUT_MS;
    const bool sleep = i2c == I2C1 && tick_wakes();
    i2c->CR2 = i2c->CR2 | I2C_CR2_WAKE_SOURCES;
    NVIC->ICPR[I2C1_ER_PENDING_WORD] = I2C1_ER_PENDING_BIT; /* a fault of an earlier transfer */

    /* The transfer as the events that drive it, in one loop around one wait: START sent
     * (SB), address acknowledged (ADDR), the data register empty (TXE) once for each
     * further byte, and the last byte shifted out (BTF). A byte costs the wait and a
     * few instructions. The memory address goes first, most significant byte first;
     * bit 8 of low_address marks its low byte as still to send. */
    const bool wide_address = MemAddSize == I2C_MEMADD_SIZE_16BIT;
    uint32_t low_address = wide_address ? (MemAddress & 0xFFU) | 0x100U : 0U;
    const uint8_t* next = pData;
    uint32_t left = Size;
    uint32_t event = I2C_SR1_SB;
    i2c->CR1 = i2c->CR1 | I2C_CR1_START;
    /* The tick when the awaited event's wait began; read directly, as a call to
     * HAL_GetTick would cost as much as the rest of a byte. */
    uint32_t start = uwTick;
    for (;;) {
        if ((wait_for_event(i2c, event, start, timeout_ms, sleep) & event) == 0U) {
            const HAL_StatusTypeDef status = event_outcome(hi2c, i2c, event);
            if (status != HAL_OK) {
                return status;
            }
        }
        if (event == I2C_SR1_TXE) {
            if (low_address != 0U) {
                i2c->DR = low_address & 0xFFU;
                low_address = 0U;
            } else if (left != 0U) {
                /* Asleep, the rest of the data goes from here while each wake brings
                 * TXE: these few instructions are all the core runs for a byte. Any
                 * other wake (a tick, a fault) goes back to the wait above, for the
                 * same byte and on its time. */
                do {
                    i2c->DR = *next++;
                    left--;
                    start = uwTick;
                    if (!sleep || left == 0U) {
                        break;
                    }
                    NVIC->ICPR[I2C1_EV_PENDING_WORD] = I2C1_EV_PENDING_BIT;
                    __asm__ volatile("wfe" ::: "memory");
                } while ((i2c->SR1 & I2C_SR1_TXE) != 0U);
                continue;
            } else {
                i2c->CR2 = i2c->CR2 & ~I2C_CR2_ITBUFEN;
                event = I2C_SR1_BTF; /* the last byte has left the shift register (and was acknowledged) */
            }
        } else if (event == I2C_SR1_SB) {
            i2c->DR = DevAddress & 0xFEU; /* 7-bit address, write */
            event = I2C_SR1_ADDR;
        } else if (event == I2C_SR1_ADDR) {
            (void)i2c->SR2; /* SR1 then SR2 read: ADDR cleared */
            /* Both the data register and the shift register are empty now: the first
             * byte goes in without a wait. */
            i2c->DR = (wide_address ? MemAddress >> 8U : MemAddress) & 0xFFU;
            event = I2C_SR1_TXE;
        } else {
            break;
        }
        start = uwTick;
    }
    if (!send_stop(i2c)) {
        return abort_transfer(hi2c, HAL_I2C_ERROR_TIMEOUT, HAL_TIMEOUT);
    }
    end_transfer(hi2c);
    return HAL_OK;
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c) { return hi2c->State; }

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c) { return hi2c->ErrorCode; }
