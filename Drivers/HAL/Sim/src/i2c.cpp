// I2C of the host platform layer: the I2C1 peripheral as bus master on the board's
// bus (PB6 SCL, PB7 SDA). I2C2 and I2C3 have nothing wired to them.
#include <algorithm>

#include "layer.h"

using namespace hal_sim::detail;

namespace {

// No wait inside a transfer lasts longer than this, whatever Timeout says: a line
// held low (a device stretching the clock or holding SDA, a stuck bus) or a
// peripheral that never starts ends the transfer with HAL_ERROR and
// HAL_I2C_ERROR_TIMEOUT after 25 ms of simulated time, the same limit as the wait
// for a busy bus. With HAL_MAX_DELAY the chip would wait for good.
constexpr uint64_t stallLimitNs = 25 * nsPerMs;
constexpr uint64_t busyLimitNs = I2C_TIMEOUT_BUSY_FLAG * nsPerMs;

int instanceIndex(const I2C_TypeDef *instance)
{
    if (instance == I2C1) return 0;
    if (instance == I2C2) return 1;
    if (instance == I2C3) return 2;
    return -1;
}

HAL_RCC_GateTypeDef instanceGate(int index)
{
    return static_cast<HAL_RCC_GateTypeDef>(HAL_RCC_GATE_I2C1 + index);
}

// SCL frequency the peripheral produces from PCLK1 for the requested speed: standard
// mode divides by 2 x CCR (CCR at least 4), fast mode by 3 x CCR or 25 x CCR.
uint32_t sclHz(uint32_t pclk1, const I2C_InitTypeDef &init)
{
    if (init.ClockSpeed <= 100000U) {
        uint32_t ccr = pclk1 / (init.ClockSpeed * 2U);
        if (ccr < 4U) ccr = 4U;
        return pclk1 / (2U * ccr);
    }
    const uint32_t periods = init.DutyCycle == I2C_DUTYCYCLE_2 ? 3U : 25U;
    uint32_t ccr = pclk1 / (init.ClockSpeed * periods);
    if (ccr < 1U) ccr = 1U;
    return pclk1 / (periods * ccr);
}

// PB6 and PB7 connect I2C1 to the bus only as open-drain alternate function 4.
bool busPinsRouted()
{
    const sim::GpioPort &b = layer().board.gpio.port('B');
    for (int pin : {6, 7}) {
        const sim::PinConfig &c = b.config(pin);
        if (c.mode != sim::PinMode::Alternate || c.alternate != GPIO_AF4_I2C1 || !c.openDrain) return false;
    }
    return true;
}

void addError(I2C_HandleTypeDef *hi2c, uint32_t error) { hi2c->ErrorCode = hi2c->ErrorCode | error; }

const char *instanceName(int index)
{
    static const char *const names[] = {"I2C1", "I2C2", "I2C3"};
    return index < 0 ? "?" : names[index];
}

// Leaves the handle ready for the next transfer however the transfer ends.
struct TransferScope {
    I2C_HandleTypeDef *hi2c;
    explicit TransferScope(I2C_HandleTypeDef *h) : hi2c(h)
    {
        hi2c->Lock = HAL_LOCKED;
        hi2c->State = HAL_I2C_STATE_BUSY_TX;
        hi2c->Mode = HAL_I2C_MODE_MEM;
        hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    }
    ~TransferScope()
    {
        hi2c->State = HAL_I2C_STATE_READY;
        hi2c->Mode = HAL_I2C_MODE_NONE;
        hi2c->Lock = HAL_UNLOCKED;
    }
    TransferScope(const TransferScope &) = delete;
    TransferScope &operator=(const TransferScope &) = delete;
};

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *hi2c)
{
    if (hi2c == nullptr) return HAL_ERROR;
    const I2C_InitTypeDef &init = hi2c->Init;
    const int index = instanceIndex(hi2c->Instance);
    record(format("HAL_I2C_Init %s State=0x%X ClockSpeed=%u DutyCycle=0x%X OwnAddress1=0x%X AddressingMode=0x%X "
                  "DualAddressMode=0x%X OwnAddress2=0x%X GeneralCallMode=0x%X NoStretchMode=0x%X",
                  instanceName(index), static_cast<unsigned>(hi2c->State), init.ClockSpeed, init.DutyCycle,
                  init.OwnAddress1, init.AddressingMode, init.DualAddressMode, init.OwnAddress2,
                  init.GeneralCallMode, init.NoStretchMode));
    if (hi2c->State == HAL_I2C_STATE_RESET) {
        hi2c->Lock = HAL_UNLOCKED;
        record(format("HAL_I2C_MspInit %s", instanceName(index)));
        HAL_I2C_MspInit(hi2c);
    }
    hi2c->State = HAL_I2C_STATE_BUSY;
    // A bus clock the peripheral cannot make: PCLK1 of at least 2 MHz for standard
    // mode and 4 MHz for fast mode, and a speed of 1 Hz to 400 kHz.
    const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
    const uint32_t minimumPclk1 = init.ClockSpeed <= 100000U ? 2000000U : 4000000U;
    if (index < 0 || init.ClockSpeed == 0 || init.ClockSpeed > 400000U || pclk1 < minimumPclk1) {
        hi2c->State = HAL_I2C_STATE_ERROR;
        return HAL_ERROR;
    }
    hal_sim::PlatformState &s = layer().state;
    // Register writes reach the peripheral only while its clock runs.
    s.i2cClockHz[index] = s.gateEnabled(instanceGate(index)) ? sclHz(pclk1, init) : 0;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->PreviousState = 0;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t *pData, uint16_t Size, uint32_t Timeout)
{
    if (hi2c == nullptr || (pData == nullptr && Size > 0)) return HAL_ERROR;
    if (hi2c->State != HAL_I2C_STATE_READY) return HAL_BUSY;
    const int index = instanceIndex(hi2c->Instance);
    if (index < 0) return HAL_ERROR;

    hal_sim::PlatformState &s = layer().state;
    const uint32_t clockHz = s.gateEnabled(instanceGate(index)) ? s.i2cClockHz[index] : 0;
    sim::I2cBus *bus = index == 0 && busPinsRouted() ? &layer().board.i2c : nullptr;
    const uint64_t callDeadline = Timeout == HAL_MAX_DELAY ? UINT64_MAX : now() + uint64_t{Timeout} * nsPerMs;
    const auto stallDeadline = [&] { return std::min(now() + stallLimitNs, callDeadline); };
    const auto heldUntil = [&] { return bus->heldUntilNs(); };

    // The bus must be free before the START.
    if (bus != nullptr && !waitUntil([&] { return !bus->busy(now()); }, heldUntil, now() + busyLimitNs)) {
        addError(hi2c, HAL_I2C_ERROR_TIMEOUT);
        return HAL_BUSY;
    }
    if (hi2c->Lock == HAL_LOCKED) return HAL_BUSY;
    TransferScope scope(hi2c);
    hi2c->pBuffPtr = pData;
    hi2c->XferSize = Size;
    hi2c->XferCount = Size;
    hi2c->Devaddress = DevAddress;
    hi2c->Memaddress = MemAddress;
    hi2c->MemaddSize = MemAddSize;

    if (clockHz == 0) {
        // No clock or never set up: the START never shows, the wait for it times out.
        advanceTime(stallDeadline() - now());
        addError(hi2c, HAL_I2C_ERROR_TIMEOUT);
        return HAL_ERROR;
    }
    const uint64_t bitNs = sim::I2cBus::bitTimeNs(clockHz);

    std::vector<uint8_t> header{static_cast<uint8_t>(DevAddress & 0xFEU)};
    if (MemAddSize != I2C_MEMADD_SIZE_8BIT) header.push_back(static_cast<uint8_t>(MemAddress >> 8));
    header.push_back(static_cast<uint8_t>(MemAddress & 0xFFU));

    const auto stop = [&] {
        advanceTime(bitNs);
        if (bus != nullptr) bus->stop(now());
    };
    // One byte on the wire: 8 data bits, then the acknowledge bit.
    const auto send = [&](uint8_t byte) -> HAL_StatusTypeDef {
        if (bus != nullptr && bus->held(now()) &&
            !waitUntil([&] { return !bus->held(now()); }, heldUntil, stallDeadline())) {
            addError(hi2c, HAL_I2C_ERROR_TIMEOUT);
            bus->stop(now());
            return HAL_ERROR;
        }
        advanceTime(8 * bitNs);
        const bool acked = bus != nullptr && bus->write(byte, now());
        advanceTime(bitNs);
        if (!acked) {
            addError(hi2c, HAL_I2C_ERROR_AF);
            stop();
            return HAL_ERROR;
        }
        return HAL_OK;
    };

    if (bus != nullptr) bus->start(now());
    advanceTime(bitNs);
    for (uint8_t byte : header)
        if (send(byte) != HAL_OK) return HAL_ERROR;
    for (uint16_t i = 0; i < Size; ++i) {
        if (send(pData[i]) != HAL_OK) return HAL_ERROR;
        hi2c->XferCount = static_cast<uint16_t>(hi2c->XferCount - 1);
    }
    stop();
    return HAL_OK;
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef *hi2c) { return hi2c->State; }

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef *hi2c) { return hi2c->ErrorCode; }

}  // extern "C"
