/* I2C master on the STM32F4 I2C peripheral (RM0090 section 27), polled, write only.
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
 *  - Every tick-based wait also ends after a poll count that cannot be reached
 *    sooner than its time-out, so a stopped tick cannot hang it either.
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
constexpr uint32_t I2C_STATE_NONE = 0U;
constexpr uint32_t GPIO_AF_I2C = 4U;
constexpr uint32_t I2C_SR1_FAULTS = I2C_SR1_AF | I2C_SR1_ARLO | I2C_SR1_BERR;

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
        i2c->TRISE = freq_mhz * 300U / 1000U + 1U;
        ccr = (ccr & I2C_CCR_CCR_Msk) | I2C_CCR_FS | (duty_16_9 ? I2C_CCR_DUTY : 0U);
    }
    i2c->CCR = ccr;

    i2c->OAR1 = init.AddressingMode | init.OwnAddress1;
    i2c->OAR2 = init.DualAddressMode | init.OwnAddress2;
    i2c->CR1 = (init.GeneralCallMode & I2C_CR1_ENGC) | (init.NoStretchMode & I2C_CR1_NOSTRETCH) | I2C_CR1_PE;
    return HAL_OK;
}

void end_transfer(I2C_HandleTypeDef* hi2c)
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

/* Waits for an SR1 event of a transfer; HAL_OK when it came. Otherwise the transfer
 * ends here: after a missing acknowledge with a STOP (HAL_ERROR), after a bus fault
 * (HAL_ERROR) or a time-out (HAL_TIMEOUT) with a full recovery. */
HAL_StatusTypeDef await(I2C_HandleTypeDef* hi2c, uint32_t flag, uint32_t timeout_ms)
{
    I2C_TypeDef* const i2c = hi2c->Instance;
    (void)hal_target::wait_for_any_bit(i2c->SR1, flag | I2C_SR1_FAULTS, timeout_ms);
    const uint32_t sr1 = i2c->SR1;
    if ((sr1 & flag) != 0U) {
        return HAL_OK;
    }
    if ((sr1 & I2C_SR1_AF) != 0U) {
        const bool stopped = send_stop(i2c);
        i2c->SR1 = 0xFFFFU & ~I2C_SR1_AF; /* the error flags clear on a written 0 */
        if (!stopped) {
            return abort_transfer(hi2c, HAL_I2C_ERROR_AF, HAL_ERROR);
        }
        hi2c->ErrorCode = hi2c->ErrorCode | HAL_I2C_ERROR_AF;
        end_transfer(hi2c);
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

    if (restart(hi2c) != HAL_OK) {
        /* Settings the peripheral cannot run: the handle says so, and refuses transfers. */
        hi2c->State = HAL_I2C_STATE_ERROR;
        return HAL_ERROR;
    }

    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->PreviousState = I2C_STATE_NONE;
    hi2c->Mode = HAL_I2C_MODE_NONE;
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
    if (!hal_target::wait_for_bits(i2c->SR2, I2C_SR2_BUSY, 0U, I2C_TIMEOUT_BUSY_FLAG)) {
        /* Nothing is sent; the bus is freed for the next attempt. */
        hi2c->ErrorCode = HAL_I2C_ERROR_TIMEOUT;
        recover(hi2c);
        return HAL_BUSY;
    }

    i2c->CR1 = (i2c->CR1 | I2C_CR1_PE) & ~I2C_CR1_POS;
    hi2c->State = HAL_I2C_STATE_BUSY_TX;
    hi2c->Mode = HAL_I2C_MODE_MEM;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->pBuffPtr = pData;
    hi2c->XferSize = Size;
    hi2c->XferCount = Size;

    const uint32_t timeout_ms = Timeout < I2C_EVENT_TIMEOUT_MS ? Timeout : I2C_EVENT_TIMEOUT_MS;

    i2c->CR1 = i2c->CR1 | I2C_CR1_START;
    HAL_StatusTypeDef status = await(hi2c, I2C_SR1_SB, timeout_ms);
    if (status != HAL_OK) {
        return status;
    }
    i2c->DR = DevAddress & 0xFEU; /* 7-bit address, write */
    status = await(hi2c, I2C_SR1_ADDR, timeout_ms);
    if (status != HAL_OK) {
        return status;
    }
    (void)i2c->SR2; /* SR1 then SR2 read: ADDR cleared */

    /* Memory address, most significant byte first, then the data. */
    uint32_t address_bytes = MemAddSize == I2C_MEMADD_SIZE_16BIT ? 2U : 1U;
    for (uint32_t bytes_left = address_bytes + Size; bytes_left != 0U; bytes_left--) {
        status = await(hi2c, I2C_SR1_TXE, timeout_ms);
        if (status != HAL_OK) {
            return status;
        }
        uint32_t byte = MemAddress;
        if (address_bytes != 0U) {
            address_bytes--;
            byte >>= 8U * address_bytes;
        } else {
            byte = *hi2c->pBuffPtr++;
            hi2c->XferCount = static_cast<uint16_t>(hi2c->XferCount - 1U);
        }
        i2c->DR = byte & 0xFFU;
    }

    /* The last byte has left the shift register (and was acknowledged). */
    status = await(hi2c, I2C_SR1_BTF, timeout_ms);
    if (status != HAL_OK) {
        return status;
    }
    if (!send_stop(i2c)) {
        return abort_transfer(hi2c, HAL_I2C_ERROR_TIMEOUT, HAL_TIMEOUT);
    }
    end_transfer(hi2c);
    return HAL_OK;
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c) { return hi2c->State; }

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c) { return hi2c->ErrorCode; }
