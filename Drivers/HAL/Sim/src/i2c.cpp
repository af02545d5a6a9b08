// I2C of the host platform layer: the I2C1 peripheral as bus master on the board's
// bus (PB6 SCL, PB7 SDA). I2C2 and I2C3 have nothing wired to them.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>

#include "layer.h"
#include "sim/board_wiring.h"

using namespace hal_sim::detail;

namespace {

// No wait inside a transfer lasts longer than this, whatever Timeout says: a line
// held low (a device stretching the clock or holding SDA, a stuck bus) or a
// peripheral that never starts ends the transfer with HAL_TIMEOUT and
// HAL_I2C_ERROR_TIMEOUT after 25 ms of simulated time, the same limit as the wait
// for a busy bus. With HAL_MAX_DELAY the chip would wait for good.
constexpr uint64_t stallLimitNs = 25 * nsPerMs;
constexpr uint64_t busyLimitNs = I2C_TIMEOUT_BUSY_FLAG * nsPerMs;

constexpr uint32_t standardModeMaxHz = 100000U;
constexpr uint32_t fastModeMaxHz = 400000U;
constexpr uint32_t standardModeMinPclk1 = 2000000U;
constexpr uint32_t fastModeMinPclk1 = 4000000U;
constexpr uint32_t maxPclk1 = 50000000U;
// CCR: SCL periods per PCLK1 count in standard mode, fast mode with duty 2 and 16/9.
constexpr uint32_t standardModePeriods = 2U;
constexpr uint32_t fastModeDuty2Periods = 3U;
constexpr uint32_t fastModeDuty16To9Periods = 25U;
constexpr uint32_t standardModeMinCcr = 4U;

// Freeing a held bus by hand, as the chip layer does on PB6 (SCL) and PB7 (SDA): a
// device stuck in the middle of a byte needs at most 8 more clocks to reach the
// acknowledge slot and one more to let SDA go; then a STOP. Half a clock period is
// 10 us (the chip's 100 000th of its core clock).
constexpr char busPort = sim::wiring::i2cScl.port;
constexpr int sclPin = sim::wiring::i2cScl.number;
constexpr int sdaPin = sim::wiring::i2cSda.number;
constexpr int recoveryClocks = 9;
constexpr uint64_t recoveryHalfPeriodNs = 10000;

int instanceIndex(const I2C_TypeDef* instance)
{
    if (instance == I2C1) return 0;
    if (instance == I2C2) return 1;
    if (instance == I2C3) return 2;
    return -1;
}

HAL_RCC_GateTypeDef instanceGate(int index) { return static_cast<HAL_RCC_GateTypeDef>(HAL_RCC_GATE_I2C1 + index); }

// SCL frequency the peripheral produces from PCLK1 for the requested speed: CCR
// counts half periods (standard mode, at least 4), thirds (fast mode, duty 2) or
// 25ths (fast mode, duty 16/9), rounded up so the bus never runs faster than asked.
uint32_t sclHz(uint32_t pclk1, const I2C_InitTypeDef& init)
{
    const bool standardMode = init.ClockSpeed <= standardModeMaxHz;
    const uint32_t periods = standardMode                           ? standardModePeriods
                             : init.DutyCycle == I2C_DUTYCYCLE_16_9 ? fastModeDuty16To9Periods
                                                                    : fastModeDuty2Periods;
    uint32_t ccr = (pclk1 - 1U) / (init.ClockSpeed * periods) + 1U;
    if (standardMode && ccr < standardModeMinCcr) ccr = standardModeMinCcr;
    return pclk1 / (periods * ccr);
}

// PB6 and PB7 connect I2C1 to the bus only as open-drain alternate function 4.
bool busPinsRouted()
{
    for (const sim::Pin pin : {sim::wiring::i2cScl, sim::wiring::i2cSda}) {
        const sim::PinConfig& c = layer().board.gpio.config(pin);
        if (c.mode != sim::PinMode::Alternate || c.alternate != sim::wiring::i2cAlternateFunction || !c.openDrain)
            return false;
    }
    return true;
}

void addError(I2C_HandleTypeDef* hi2c, uint32_t error) { hi2c->ErrorCode = hi2c->ErrorCode | error; }

// A device that lost clocks in the middle of a byte holds SDA low until it has shifted
// the rest out: clock SCL by hand (both pins open-drain outputs) until SDA is
// released, then a STOP, and give both pins back to the peripheral.
void freeBus()
{
    sim::GpioPort& b = layer().board.gpio.port(busPort);
    if (b.inputLevel(sclPin) && b.inputLevel(sdaPin)) return;
    const sim::PinConfig scl = b.config(sclPin);
    const sim::PinConfig sda = b.config(sdaPin);
    const auto level = [&](int pin, bool high) { b.writeOutput(pin, high, now()); };
    const auto halfPeriod = [] { advanceTime(recoveryHalfPeriodNs); };
    level(sclPin, true);
    level(sdaPin, true);
    for (const auto& [pin, config] : {std::pair{sclPin, scl}, std::pair{sdaPin, sda}}) {
        sim::PinConfig output = config;
        output.mode = sim::PinMode::Output;
        output.openDrain = true;
        b.configure(pin, output, now());
    }
    for (int clock = 0; clock <= recoveryClocks; ++clock) {
        // The last pulse is the STOP's: SDA low while SCL is, released while SCL is high.
        const bool stop = clock == recoveryClocks || b.inputLevel(sdaPin);
        level(sclPin, false);
        halfPeriod();
        if (stop) {
            level(sdaPin, false);
            halfPeriod();
        }
        level(sclPin, true);
        halfPeriod();
        if (stop) {
            level(sdaPin, true);
            halfPeriod();
            break;
        }
    }
    b.configure(sclPin, scl, now());
    b.configure(sdaPin, sda, now());
}

// Programs the peripheral from the handle's Init: the SCL it will make (0 when its
// clock is off), or nothing for settings it cannot run. No bus traffic.
std::optional<uint32_t> programmedClockHz(int index, const I2C_InitTypeDef& init)
{
    const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
    const bool standardMode = init.ClockSpeed <= standardModeMaxHz;
    if (index < 0 || init.ClockSpeed == 0 || init.ClockSpeed > fastModeMaxHz ||
        pclk1 < (standardMode ? standardModeMinPclk1 : fastModeMinPclk1) || pclk1 > maxPclk1)
        return std::nullopt;
    // Register writes reach the peripheral only while its clock runs.
    return layer().state.gateEnabled(instanceGate(index)) ? sclHz(pclk1, init) : 0;
}

// After a time-out or a bus that stays busy: the bus freed by hand, the peripheral
// reset and programmed again, the handle ready for the next transfer.
void recover(I2C_HandleTypeDef* hi2c, int index)
{
    if (index == 0) freeBus();
    layer().state.i2cClockHz[index] = programmedClockHz(index, hi2c->Init).value_or(0);
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
}

const char* instanceName(int index)
{
    static const char* const names[] = {"I2C1", "I2C2", "I2C3"};
    return index < 0 ? "?" : names[index];
}

// How many of the next `wanted` bytes of `byteNs` each may go on the wire as a run:
// bytes that nothing can tell from bytes sent one by one, as no line is held, no
// clock alarm comes before the last one's acknowledge bit ends and the bus grants
// them (see I2cBus::runLength).
size_t quietRun(sim::I2cBus& bus, uint64_t byteNs, size_t wanted)
{
    const uint64_t t = now();
    const uint64_t alarm = layer().board.clock.alarmNs();
    if (bus.held(t) || alarm <= t) return 0;
    return bus.runLength(static_cast<size_t>(std::min<uint64_t>(wanted, (alarm - t) / byteNs)));
}

// Sends a run that quietRun() allowed: the bytes to the bus at once, then the clock
// over them tick by tick. The firmware sees nothing of the bus but the handle, whose
// count of bytes left (`counted`: these are counted) each tick finds as on the wire,
// less the bytes whose acknowledge bit has ended. Returns how many bytes were
// acknowledged; the first not acknowledged one is the last sent.
size_t sendRun(sim::I2cBus& bus, std::span<const uint8_t> run, uint64_t byteNs, I2C_HandleTypeDef* counted)
{
    const Layer& l = layer();
    const uint16_t left = counted != nullptr ? counted->XferCount : 0;
    const auto countDown = [&](uint64_t done) {
        if (counted != nullptr) counted->XferCount = static_cast<uint16_t>(left - done);
    };
    const size_t acked = bus.writeRun(run);
    const uint64_t start = now();
    const uint64_t end = start + std::min(run.size(), acked + 1) * byteNs;
    while (l.state.tickRunning && l.nextTickNs <= end) {
        countDown((l.nextTickNs - start - 1) / byteNs);
        advanceTime(l.nextTickNs - now());
    }
    passTime(end - now());
    countDown(acked);
    return acked;
}

// Leaves the handle ready for the next transfer however the transfer ends.
struct TransferScope {
    I2C_HandleTypeDef* hi2c;
    explicit TransferScope(I2C_HandleTypeDef* h) : hi2c(h)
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
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;
};

}  // namespace

extern "C" {

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c)
{
    if (hi2c == nullptr) return HAL_ERROR;
    const I2C_InitTypeDef& init = hi2c->Init;
    const int index = instanceIndex(hi2c->Instance);
    record(format(
        "HAL_I2C_Init %s State=0x%X ClockSpeed=%u DutyCycle=0x%X OwnAddress1=0x%X AddressingMode=0x%X "
        "DualAddressMode=0x%X OwnAddress2=0x%X GeneralCallMode=0x%X NoStretchMode=0x%X",
        instanceName(index), static_cast<unsigned>(hi2c->State), init.ClockSpeed, init.DutyCycle, init.OwnAddress1,
        init.AddressingMode, init.DualAddressMode, init.OwnAddress2, init.GeneralCallMode, init.NoStretchMode));
    if (hi2c->State == HAL_I2C_STATE_RESET) {
        hi2c->Lock = HAL_UNLOCKED;
        record(format("HAL_I2C_MspInit %s", instanceName(index)));
        HAL_I2C_MspInit(hi2c);
    }
    hi2c->State = HAL_I2C_STATE_BUSY;
    // A bus clock the peripheral cannot make leaves the handle in its error state.
    const std::optional<uint32_t> clockHz = programmedClockHz(index, init);
    if (!clockHz) {
        hi2c->State = HAL_I2C_STATE_ERROR;
        return HAL_ERROR;
    }
    layer().state.i2cClockHz[index] = *clockHz;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->PreviousState = 0;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout)
{
    if (hi2c == nullptr || (pData == nullptr && Size > 0)) return HAL_ERROR;
    if (hi2c->State != HAL_I2C_STATE_READY) return HAL_BUSY;
    const int index = instanceIndex(hi2c->Instance);
    if (index < 0) return HAL_ERROR;

    hal_sim::PlatformState& s = layer().state;
    const uint32_t clockHz = s.gateEnabled(instanceGate(index)) ? s.i2cClockHz[index] : 0;
    sim::I2cBus* bus = index == 0 && busPinsRouted() ? &layer().board.i2c : nullptr;
    const uint64_t callDeadline = Timeout == HAL_MAX_DELAY ? UINT64_MAX : now() + uint64_t{Timeout} * nsPerMs;
    const auto stallDeadline = [&] { return std::min(now() + stallLimitNs, callDeadline); };
    const auto heldUntil = [&] { return bus->heldUntilNs(); };

    // The bus must be free before the START; if it stays busy, nothing is sent and
    // the bus is freed for the next attempt.
    if (bus != nullptr && !waitUntil([&] { return !bus->busy(now()); }, heldUntil, now() + busyLimitNs)) {
        hi2c->ErrorCode = HAL_I2C_ERROR_TIMEOUT;
        recover(hi2c, index);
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

    // A wait that times out ends the transfer with a recovery.
    const auto timedOut = [&] {
        if (bus != nullptr) bus->stop(now());
        addError(hi2c, HAL_I2C_ERROR_TIMEOUT);
        recover(hi2c, index);
        return HAL_TIMEOUT;
    };
    if (clockHz == 0) {
        // No clock or never set up: the START never shows, the wait for it times out.
        advanceTime(stallDeadline() - now());
        return timedOut();
    }
    const uint64_t bitNs = sim::I2cBus::bitTimeNs(clockHz);

    const uint64_t byteNs = sim::I2cBus::byteTimeNs(clockHz);
    const uint8_t addressByte = static_cast<uint8_t>(DevAddress & 0xFEU);
    const std::array<uint8_t, 2> memAddressBytes{static_cast<uint8_t>(MemAddress >> 8),
                                                 static_cast<uint8_t>(MemAddress & 0xFFU)};
    const std::span<const uint8_t> memAddress =
        std::span(memAddressBytes).last(MemAddSize == I2C_MEMADD_SIZE_8BIT ? 1 : 2);

    const auto stop = [&] {
        passTime(bitNs);
        if (bus != nullptr) bus->stop(now());
    };
    const auto refused = [&] {
        addError(hi2c, HAL_I2C_ERROR_AF);
        stop();
        return HAL_ERROR;
    };
    // One byte on the wire: 8 data bits, then the acknowledge bit.
    const auto send = [&](uint8_t byte) -> HAL_StatusTypeDef {
        if (bus != nullptr && bus->held(now()) &&
            !waitUntil([&] { return !bus->held(now()); }, heldUntil, stallDeadline()))
            return timedOut();
        passTime(8 * bitNs);
        const bool acked = bus != nullptr && bus->write(byte, now());
        passTime(bitNs);
        return acked ? HAL_OK : refused();
    };
    // The bytes after the address: runs that nothing can tell from bytes sent one by
    // one go to the bus at once; the other bytes go one by one. `counted`: the handle
    // counts them down.
    const auto sendAll = [&](std::span<const uint8_t> bytes, bool counted) -> HAL_StatusTypeDef {
        for (size_t i = 0; i < bytes.size();) {
            const size_t run = bus != nullptr ? quietRun(*bus, byteNs, bytes.size() - i) : 0;
            if (run == 0) {
                if (const HAL_StatusTypeDef status = send(bytes[i]); status != HAL_OK) return status;
                if (counted) hi2c->XferCount = static_cast<uint16_t>(hi2c->XferCount - 1);
                ++i;
                continue;
            }
            const size_t acked = sendRun(*bus, bytes.subspan(i, run), byteNs, counted ? hi2c : nullptr);
            i += acked;
            if (acked < run) return refused();
        }
        return HAL_OK;
    };

    if (bus != nullptr) bus->start(now());
    passTime(bitNs);
    if (const HAL_StatusTypeDef status = send(addressByte); status != HAL_OK) return status;
    if (const HAL_StatusTypeDef status = sendAll(memAddress, false); status != HAL_OK) return status;
    if (const HAL_StatusTypeDef status = sendAll(std::span<const uint8_t>(pData, Size), true); status != HAL_OK)
        return status;
    // Nor can the STOP go out while SDA is held low.
    if (bus != nullptr && bus->held(now()) && !waitUntil([&] { return !bus->held(now()); }, heldUntil, stallDeadline()))
        return timedOut();
    stop();
    return HAL_OK;
}

HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c) { return hi2c->State; }

uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c) { return hi2c->ErrorCode; }

}  // extern "C"
