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
 * busy, the bus is freed (SCL clocked by hand while a device holds a line low), the
 * peripheral is reset (SWRST) and programmed again: the handle is ready and the next
 * transfer starts afresh instead of failing behind a wedged bus. */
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
constexpr uint8_t GPIO_AF_I2C = 4U;

/* Where each I2C peripheral may have its SCL and SDA pins; the pins in use are the
 * ones the board switched to the I2C alternate function. */
struct BusPins {
    uint32_t instance;
    uint32_t scl_port;
    uint8_t scl_pin;
    uint32_t sda_port;
    uint8_t sda_pin;
};
constexpr BusPins BUS_PINS[] = {
    {I2C1_BASE, GPIOB_BASE, 6, GPIOB_BASE, 7},
    {I2C1_BASE, GPIOB_BASE, 8, GPIOB_BASE, 9},
    {I2C2_BASE, GPIOB_BASE, 10, GPIOB_BASE, 11},
    {I2C3_BASE, GPIOA_BASE, 8, GPIOC_BASE, 9},
};

GPIO_TypeDef *port(uint32_t base)
{
    return reinterpret_cast<GPIO_TypeDef *>(base);
}

bool is_i2c_pin(uint32_t port_base, uint32_t pin)
{
    GPIO_TypeDef *const gpio = port(port_base);
    return hal_target::pin_field(gpio->MODER, pin, 2U) == GPIO_MODER_ALTERNATE &&
           hal_target::pin_field(gpio->AFR[pin >> 3], pin & 7U, 4U) == GPIO_AF_I2C;
}

const BusPins *bus_pins(const I2C_TypeDef *i2c)
{
    for (const BusPins &pins : BUS_PINS) {
        if (pins.instance == reinterpret_cast<uintptr_t>(i2c) && is_i2c_pin(pins.scl_port, pins.scl_pin) &&
            is_i2c_pin(pins.sda_port, pins.sda_pin)) {
            return &pins;
        }
    }
    return nullptr;
}

/* One bus line driven by hand as an open-drain output, restored afterwards. */
class HandDrivenLine {
public:
    HandDrivenLine(uint32_t port_base, uint32_t pin)
        : gpio_(port(port_base)), pin_(pin), bit_(1U << pin), moder_(gpio_->MODER), otyper_(gpio_->OTYPER)
    {
        release();
        hal_target::set_pin_field(gpio_->OTYPER, pin_, 1U, 1U);
        hal_target::set_pin_field(gpio_->MODER, pin_, 2U, GPIO_MODER_OUTPUT);
    }
    ~HandDrivenLine()
    {
        hal_target::set_pin_field(gpio_->MODER, pin_, 2U, hal_target::pin_field(moder_, pin_, 2U));
        hal_target::set_pin_field(gpio_->OTYPER, pin_, 1U, hal_target::pin_field(otyper_, pin_, 1U));
    }
    HandDrivenLine(const HandDrivenLine &) = delete;
    HandDrivenLine &operator=(const HandDrivenLine &) = delete;

    void pull_low() { gpio_->BSRR = bit_ << 16; }
    void release() { gpio_->BSRR = bit_; }
    bool high() const { return (gpio_->IDR & bit_) != 0U; }

private:
    GPIO_TypeDef *gpio_;
    uint32_t pin_;
    uint32_t bit_;
    uint32_t moder_;
    uint32_t otyper_;
};

bool line_high(uint32_t port_base, uint32_t pin)
{
    return (port(port_base)->IDR & (1U << pin)) != 0U;
}

/* A device that lost clocks in the middle of a byte holds SDA low until it has shifted
 * the rest out: clock SCL by hand until SDA is released, then put a STOP on the bus. */
void free_bus(const BusPins &pins)
{
    if (line_high(pins.scl_port, pins.scl_pin) && line_high(pins.sda_port, pins.sda_pin)) {
        return;
    }
    const uint32_t half_period = SystemCoreClock / I2C_RECOVERY_HALF_PERIOD_DIVIDER;
    HandDrivenLine scl(pins.scl_port, pins.scl_pin);
    const auto clock_high = [&scl, half_period] {
        scl.release();
        (void)hal_target::wait_until([&scl] { return scl.high(); }, I2C_SCL_RISE_TIMEOUT_MS);
        hal_target::spin_cycles(half_period);
    };
    for (uint32_t clock = 0U; clock < I2C_RECOVERY_CLOCKS && !line_high(pins.sda_port, pins.sda_pin); clock++) {
        scl.pull_low();
        hal_target::spin_cycles(half_period);
        clock_high();
    }

    /* STOP: SDA rises while SCL is high. */
    HandDrivenLine sda(pins.sda_port, pins.sda_pin);
    scl.pull_low();
    hal_target::spin_cycles(half_period);
    sda.pull_low();
    hal_target::spin_cycles(half_period);
    clock_high();
    sda.release();
    hal_target::spin_cycles(half_period);
}

/* Programs timing, addressing and mode from the handle's Init and enables the
 * peripheral. No bus traffic. */
HAL_StatusTypeDef configure(I2C_HandleTypeDef *hi2c)
{
    I2C_TypeDef *const i2c = hi2c->Instance;
    const I2C_InitTypeDef &init = hi2c->Init;
    const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
    const bool standard_mode = init.ClockSpeed <= I2C_STANDARD_MODE_MAX_HZ;
    const uint32_t min_pclk = standard_mode ? I2C_STANDARD_MODE_MIN_PCLK : I2C_FAST_MODE_MIN_PCLK;
    if (init.ClockSpeed == 0U || init.ClockSpeed > I2C_FAST_MODE_MAX_HZ || pclk1 < min_pclk ||
        pclk1 > I2C_MAX_PCLK) {
        return HAL_ERROR;
    }

    const uint32_t freq_mhz = pclk1 / 1000000U;
    i2c->CR1 = i2c->CR1 & ~I2C_CR1_PE;
    i2c->CR2 = freq_mhz & I2C_CR2_FREQ_Msk;

    /* SCL high and low times in PCLK1 periods, rounded up so the bus never runs faster
     * than asked; TRISE is the longest rise time allowed (1000 ns standard, 300 ns fast)
     * in PCLK1 periods, plus one. */
    uint32_t ccr = 0U;
    if (standard_mode) {
        i2c->TRISE = freq_mhz + 1U;
        ccr = (pclk1 - 1U) / (init.ClockSpeed * 2U) + 1U;
        ccr = ccr < 4U ? 4U : ccr;
    } else {
        i2c->TRISE = freq_mhz * 300U / 1000U + 1U;
        const uint32_t periods = init.DutyCycle == I2C_DUTYCYCLE_2 ? 3U : 25U;
        ccr = (pclk1 - 1U) / (init.ClockSpeed * periods) + 1U;
        ccr = (ccr & I2C_CCR_CCR_Msk) | I2C_CCR_FS | (init.DutyCycle & I2C_CCR_DUTY);
    }
    i2c->CCR = ccr;

    i2c->CR1 = (init.GeneralCallMode & I2C_CR1_ENGC) | (init.NoStretchMode & I2C_CR1_NOSTRETCH);
    i2c->OAR1 = init.AddressingMode | init.OwnAddress1;
    i2c->OAR2 = init.DualAddressMode | init.OwnAddress2;
    i2c->CR1 = i2c->CR1 | I2C_CR1_PE;
    return HAL_OK;
}

void reset_peripheral(I2C_TypeDef *i2c)
{
    i2c->CR1 = I2C_CR1_SWRST;
    i2c->CR1 = 0U;
}

/* Leaves the bus free and the peripheral freshly programmed and ready. */
void recover(I2C_HandleTypeDef *hi2c)
{
    if (const BusPins *pins = bus_pins(hi2c->Instance)) {
        free_bus(*pins);
    }
    reset_peripheral(hi2c->Instance);
    (void)configure(hi2c);
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
}

/* Requests a STOP and waits until the peripheral has put it on the bus: CR1 must not
 * be written while STOP is pending, or a second condition may be requested. */
bool send_stop(I2C_TypeDef *i2c)
{
    i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
    return hal_target::wait_until([i2c] { return (i2c->CR1 & I2C_CR1_STOP) == 0U; }, I2C_EVENT_TIMEOUT_MS);
}

enum class Event { happened, not_acknowledged, bus_fault, timed_out };

/* Waits for an SR1 flag, watching for a missing acknowledge and for bus faults. */
Event wait_for(I2C_TypeDef *i2c, uint32_t flag, uint32_t timeout_ms)
{
    Event event = Event::timed_out;
    (void)hal_target::wait_until(
        [i2c, flag, &event] {
            const uint32_t sr1 = i2c->SR1;
            if ((sr1 & flag) != 0U) {
                event = Event::happened;
            } else if ((sr1 & I2C_SR1_AF) != 0U) {
                event = Event::not_acknowledged;
            } else if ((sr1 & (I2C_SR1_ARLO | I2C_SR1_BERR)) != 0U) {
                event = Event::bus_fault;
            } else {
                return false;
            }
            return true;
        },
        timeout_ms);
    return event;
}

/* Ends a transfer whose event did not come: a STOP after a missing acknowledge, a
 * full recovery after a bus fault or a time-out. */
HAL_StatusTypeDef fail(I2C_HandleTypeDef *hi2c, Event event)
{
    I2C_TypeDef *const i2c = hi2c->Instance;
    if (event == Event::not_acknowledged) {
        const bool stopped = send_stop(i2c);
        i2c->SR1 = 0xFFFFU & ~I2C_SR1_AF; /* the error flags clear on a written 0 */
        hi2c->ErrorCode = hi2c->ErrorCode | HAL_I2C_ERROR_AF;
        if (!stopped) {
            recover(hi2c);
        }
        hi2c->State = HAL_I2C_STATE_READY;
        hi2c->Mode = HAL_I2C_MODE_NONE;
        return HAL_ERROR;
    }
    const uint32_t sr1 = i2c->SR1;
    uint32_t error = HAL_I2C_ERROR_TIMEOUT;
    if (event == Event::bus_fault) {
        error = ((sr1 & I2C_SR1_ARLO) != 0U ? HAL_I2C_ERROR_ARLO : 0U) |
                ((sr1 & I2C_SR1_BERR) != 0U ? HAL_I2C_ERROR_BERR : 0U);
    }
    hi2c->ErrorCode = hi2c->ErrorCode | error;
    recover(hi2c);
    return event == Event::timed_out ? HAL_TIMEOUT : HAL_ERROR;
}

} // namespace

/* The board's own version replaces this one. */
__attribute__((weak)) void HAL_I2C_MspInit(I2C_HandleTypeDef *hi2c)
{
    UNUSED(hi2c);
}

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *hi2c)
{
    if (hi2c == nullptr || hi2c->Instance == nullptr) {
        return HAL_ERROR;
    }
    if (hi2c->State == HAL_I2C_STATE_RESET) {
        hi2c->Lock = HAL_UNLOCKED;
        HAL_I2C_MspInit(hi2c);
    }
    hi2c->State = HAL_I2C_STATE_BUSY;

    /* Start from the reset values, whatever ran before (a debugger, an older image). */
    I2C_TypeDef *const i2c = hi2c->Instance;
    i2c->CR1 = i2c->CR1 & ~I2C_CR1_PE;
    reset_peripheral(i2c);
    if (configure(hi2c) != HAL_OK) {
        return HAL_ERROR;
    }

    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->PreviousState = I2C_STATE_NONE;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t *pData, uint16_t Size, uint32_t Timeout)
{
    if (hi2c == nullptr || (pData == nullptr && Size != 0U)) {
        return HAL_ERROR;
    }
    if (hi2c->State != HAL_I2C_STATE_READY) {
        return HAL_BUSY;
    }
    I2C_TypeDef *const i2c = hi2c->Instance;
    if (!hal_target::wait_until([i2c] { return (i2c->SR2 & I2C_SR2_BUSY) == 0U; }, I2C_TIMEOUT_BUSY_FLAG)) {
        /* Nothing is sent; the bus is freed for the next attempt. */
        recover(hi2c);
        return HAL_BUSY;
    }

    if ((i2c->CR1 & I2C_CR1_PE) == 0U) {
        i2c->CR1 = i2c->CR1 | I2C_CR1_PE;
    }
    i2c->CR1 = i2c->CR1 & ~I2C_CR1_POS;
    hi2c->State = HAL_I2C_STATE_BUSY_TX;
    hi2c->Mode = HAL_I2C_MODE_MEM;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->pBuffPtr = pData;
    hi2c->XferSize = Size;
    hi2c->XferCount = Size;

    const uint32_t timeout_ms = Timeout < I2C_EVENT_TIMEOUT_MS ? Timeout : I2C_EVENT_TIMEOUT_MS;

    i2c->CR1 = i2c->CR1 | I2C_CR1_START;
    Event event = wait_for(i2c, I2C_SR1_SB, timeout_ms);
    if (event != Event::happened) {
        return fail(hi2c, event);
    }
    i2c->DR = DevAddress & 0xFEU; /* 7-bit address, write */
    event = wait_for(i2c, I2C_SR1_ADDR, timeout_ms);
    if (event != Event::happened) {
        return fail(hi2c, event);
    }
    (void)i2c->SR2; /* SR1 then SR2 read: ADDR cleared */

    /* Memory address, most significant byte first, then the data. */
    const uint8_t address_bytes[2] = {(uint8_t)(MemAddress >> 8), (uint8_t)MemAddress};
    const uint8_t *address = MemAddSize == I2C_MEMADD_SIZE_16BIT ? &address_bytes[0] : &address_bytes[1];
    const uint8_t *const address_end = &address_bytes[2];
    while (address != address_end || hi2c->XferCount != 0U) {
        event = wait_for(i2c, I2C_SR1_TXE, timeout_ms);
        if (event != Event::happened) {
            return fail(hi2c, event);
        }
        if (address != address_end) {
            i2c->DR = *address++;
        } else {
            i2c->DR = *hi2c->pBuffPtr++;
            hi2c->XferCount = hi2c->XferCount - 1U;
        }
    }

    /* The last byte has left the shift register (and was acknowledged). */
    event = wait_for(i2c, I2C_SR1_BTF, timeout_ms);
    if (event != Event::happened) {
        return fail(hi2c, event);
    }
    if (!send_stop(i2c)) {
        hi2c->ErrorCode = hi2c->ErrorCode | HAL_I2C_ERROR_TIMEOUT;
        recover(hi2c);
        return HAL_TIMEOUT;
    }
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    return HAL_OK;
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef *hi2c)
{
    return hi2c->State;
}

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef *hi2c)
{
    return hi2c->ErrorCode;
}
