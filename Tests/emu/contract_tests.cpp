// The platform's I2C write as the firmware relies on it, one table of faulty cases
// run against both implementations: the host layer on the simulated board, and the
// chip layer inside the firmware ELF in the emulator rig (its first transfer, the
// display-off command of the panel's power-up). Both must give the same status, leave
// the handle in the same state, free the bus the same way (clock pulses on PB6 and a
// STOP on PB7, the pins given back to the peripheral), and leave a free bus on which
// the next transfer goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OLED.h"
#include "emu/runner.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t ms = 1'000'000;  // ns
using sim::wiring::i2cScl;
using sim::wiring::i2cSda;
constexpr int sclPin = i2cScl.number, sdaPin = i2cSda.number;  // on one port

// Where the fields of I2C_HandleTypeDef sit in the ARM image (32-bit pointers, byte-sized enums).
constexpr uint32_t handleInstance = 0, handleClockSpeed = 4, handleState = 53, handleErrorCode = 56;

enum class Fault {
    StallMidTransfer,
    StallBeforeStop,
    NackAtAddress,
    NackAtDataByte,
    BusHeldAtEntry,
    BusyHandle,
    BusBusyBriefly
};

struct Case {
    const char* name;
    Fault fault;
    HAL_StatusTypeDef status;
    uint32_t error;
    HAL_I2C_StateTypeDef state;
    int clockPulses;  // SCL driven low by hand
};

// A change of PB6 or PB7 during the call: an output level, or the mode.
struct PinStep {
    int pin;
    bool config;
    bool level;
    sim::PinMode mode;
    bool operator==(const PinStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PinStep& s)
{
    return out << sim::Pin{i2cScl.port, s.pin}.name()
               << (s.config ? " mode " + std::to_string(static_cast<int>(s.mode))
                            : " level " + std::to_string(s.level));
}

struct Outcome {
    HAL_StatusTypeDef status = HAL_OK;
    uint32_t error = 0;
    HAL_I2C_StateTypeDef state = HAL_I2C_STATE_RESET;
    std::vector<PinStep> recovery;
    bool pinsBackToI2c = false;
    bool busFreeAfter = false;
    HAL_StatusTypeDef next = HAL_ERROR;  // the next transfer, the fault gone
};

// Sets the fault up on `board` before the transfer; `setState` writes the handle's
// State. Returns what undoes it once the transfer has returned.
std::function<void()> arrange(Fault fault, sim::Board& board, const std::function<void(HAL_I2C_StateTypeDef)>& setState)
{
    const size_t transfer = board.i2c.log().size();
    const auto holdFromByte = [&board, transfer](size_t byte) {
        board.i2c.setFaultInjector({[&board, transfer, byte](size_t t, size_t b) {
            if (t == transfer && b == byte) board.stickBus();
            return false;
        }});
    };
    const auto nackByte = [&board, transfer](size_t byte) {
        board.i2c.setFaultInjector({[transfer, byte](size_t t, size_t b) { return t == transfer && b == byte; }});
    };
    switch (fault) {
    case Fault::StallMidTransfer: holdFromByte(1); break;  // after the control byte
    case Fault::StallBeforeStop: holdFromByte(2); break;   // after the last byte
    case Fault::NackAtAddress: nackByte(0); break;
    case Fault::NackAtDataByte: nackByte(2); break;
    case Fault::BusHeldAtEntry: board.stickBus(); break;
    case Fault::BusyHandle: setState(HAL_I2C_STATE_BUSY); break;
    case Fault::BusBusyBriefly: board.i2c.holdBusy(board.clock.nowNs() + 10 * ms); break;
    }
    return [&board, fault, setState] {
        board.i2c.setFaultInjector({});
        if (board.i2c.stuck()) board.releaseBus();
        if (fault == Fault::BusyHandle) setState(HAL_I2C_STATE_READY);
    };
}

std::vector<PinStep> busPinSteps(const sim::Gpio& gpio, size_t from)
{
    std::vector<PinStep> steps;
    const auto& history = gpio.history();
    for (size_t i = from; i < history.size(); ++i) {
        const sim::PinEvent& e = history[i];
        if (e.port != i2cScl.port || (e.pin != sclPin && e.pin != sdaPin)) continue;
        const bool config = e.kind == sim::PinEvent::Kind::Config;
        steps.push_back({e.pin, config, config ? false : e.level, config ? e.config.mode : sim::PinMode::Input});
    }
    return steps;
}

bool pinsRoutedToI2c(const sim::Gpio& gpio)
{
    for (const sim::Pin pin : {i2cScl, i2cSda}) {
        const sim::PinConfig& c = gpio.config(pin);
        if (c.mode != sim::PinMode::Alternate || c.alternate != sim::wiring::i2cAlternateFunction || !c.openDrain)
            return false;
    }
    return true;
}

void finish(Outcome& out, sim::Board& board)
{
    out.pinsBackToI2c = pinsRoutedToI2c(board.gpio);
    out.busFreeAfter =
        !board.i2c.busy(board.clock.nowNs()) && board.gpio.inputLevel(i2cSda) && board.gpio.inputLevel(i2cScl);
}

// The host layer: a command write on hi2c1 as the driver makes it.
Outcome onHost(Fault fault)
{
    EXPECT_TRUE(startup_test::readyForDisplay());
    sim::Board& board = hal_sim::board();
    Outcome out;
    const size_t pinEvents = board.gpio.history().size();
    const auto undo = arrange(fault, board, [](HAL_I2C_StateTypeDef s) { hi2c1.State = s; });
    uint8_t command = 0xAE;
    out.status = HAL_I2C_Mem_Write(&hi2c1, OLED_I2C_ADDR, 0x00, I2C_MEMADD_SIZE_8BIT, &command, 1, HAL_MAX_DELAY);
    out.error = hi2c1.ErrorCode;
    out.state = hi2c1.State;
    out.recovery = busPinSteps(board.gpio, pinEvents);
    undo();
    finish(out, board);
    out.next = HAL_I2C_Mem_Write(&hi2c1, OLED_I2C_ADDR, 0x00, I2C_MEMADD_SIZE_8BIT, &command, 1, HAL_MAX_DELAY);
    return out;
}

// The chip layer: the firmware's first transfer, stopped at its return.
Outcome onChip(Fault fault)
{
    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    const uint32_t handle = runner.symbol("hi2c1");
    const auto setState = [&](HAL_I2C_StateTypeDef s) {
        runner.writeMemory(handle + handleState, {static_cast<uint8_t>(s)});
    };
    Outcome out;
    size_t pinEvents = 0;
    std::function<void()> undo;
    int calls = 0;
    runner.watch(
        "HAL_I2C_Mem_Write",
        [&](const emu::FunctionEvent& e) {
            if (!e.returning) {
                if (calls == 0) {
                    EXPECT_EQ(e.args[0], handle);
                    EXPECT_EQ(runner.readWord(handle + handleInstance), I2C1_BASE);
                    EXPECT_EQ(runner.readWord(handle + handleClockSpeed), 100000U);
                    pinEvents = board.gpio.history().size();
                    undo = arrange(fault, board, setState);
                }
                return true;
            }
            const auto status = static_cast<HAL_StatusTypeDef>(e.args[0]);
            if (++calls == 2) {
                out.next = status;
                return false;
            }
            out.status = status;
            out.error = runner.readWord(handle + handleErrorCode);
            out.state = static_cast<HAL_I2C_StateTypeDef>(runner.readMemory(handle + handleState, 1)[0]);
            out.recovery = busPinSteps(board.gpio, pinEvents);
            undo();
            finish(out, board);
            return true;
        },
        true);
    EXPECT_EQ(runner.runFor(400 * 16'000'000ULL, [](const sim::DelayInfo&) { return true; }), emu::StopReason::Watch);
    EXPECT_EQ(calls, 2);
    return out;
}

int clockPulses(const std::vector<PinStep>& steps)
{
    int pulses = 0;
    for (const PinStep& s : steps) pulses += s.pin == sclPin && !s.config && !s.level ? 1 : 0;
    return pulses;
}

TEST(PlatformContract, BothLayersAnswerFaultsAlike)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF)) << "build the firmware preset first";
    const Case cases[] = {
        {"stall mid-transfer", Fault::StallMidTransfer, HAL_TIMEOUT, HAL_I2C_ERROR_TIMEOUT, HAL_I2C_STATE_READY, 10},
        {"stall before the STOP", Fault::StallBeforeStop, HAL_TIMEOUT, HAL_I2C_ERROR_TIMEOUT, HAL_I2C_STATE_READY, 10},
        {"nack at the address", Fault::NackAtAddress, HAL_ERROR, HAL_I2C_ERROR_AF, HAL_I2C_STATE_READY, 0},
        {"nack at a data byte", Fault::NackAtDataByte, HAL_ERROR, HAL_I2C_ERROR_AF, HAL_I2C_STATE_READY, 0},
        {"bus held at entry", Fault::BusHeldAtEntry, HAL_BUSY, HAL_I2C_ERROR_TIMEOUT, HAL_I2C_STATE_READY, 10},
        {"busy handle", Fault::BusyHandle, HAL_BUSY, HAL_I2C_ERROR_NONE, HAL_I2C_STATE_BUSY, 0},
        {"bus busy for 10 ms", Fault::BusBusyBriefly, HAL_OK, HAL_I2C_ERROR_NONE, HAL_I2C_STATE_READY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome host = onHost(c.fault);
        const Outcome chip = onChip(c.fault);
        for (const auto& [layer, o] : {std::pair{"host", &host}, std::pair{"chip", &chip}}) {
            SCOPED_TRACE(layer);
            EXPECT_EQ(o->status, c.status);
            EXPECT_EQ(o->error, c.error);
            EXPECT_EQ(o->state, c.state);
            EXPECT_EQ(clockPulses(o->recovery), c.clockPulses);
            EXPECT_TRUE(o->pinsBackToI2c);
            EXPECT_TRUE(o->busFreeAfter);
            EXPECT_EQ(o->next, HAL_OK);
        }
        EXPECT_EQ(host.recovery, chip.recovery);
        if (c.clockPulses > 0 && !chip.recovery.empty()) {
            // The STOP: SDA pulled low, then let go, while SCL is high, at the end.
            const std::vector<PinStep> stop(chip.recovery.end() - 6, chip.recovery.end() - 2);
            EXPECT_EQ(stop, (std::vector<PinStep>{{sclPin, false, false, {}},
                                                  {sdaPin, false, false, {}},
                                                  {sclPin, false, true, {}},
                                                  {sdaPin, false, true, {}}}));
        }
    }
}

// The chip layer's waits end on their own whether the core may sleep in them or not.
// A write with interrupts masked cannot be woken by the tick: its waits poll, and a bus
// held in the middle ends it on the poll count. The same write with interrupts on
// sleeps in its waits and ends on the tick, with a small share of the instructions.
TEST(PlatformContract, ChipWaitsEndPollingWithInterruptsMaskedAndAsleepWithout)
{
    ASSERT_TRUE(std::filesystem::exists(MASKED_WAIT_ELF)) << MASKED_WAIT_ELF;
    sim::Board board;
    emu::Runner runner(MASKED_WAIT_ELF, board);
    struct Write {
        uint64_t startNs = 0, ns = 0;
        emu::Counters start{}, spent{};
        uint32_t primask = 0;
        HAL_StatusTypeDef status = HAL_OK;
    };
    std::vector<Write> writes;
    std::function<void()> undo;
    runner.watch(
        "HAL_I2C_Mem_Write",
        [&](const emu::FunctionEvent& e) {
            if (!e.returning) {
                undo = arrange(Fault::StallMidTransfer, board, [](HAL_I2C_StateTypeDef) {});
                writes.push_back({e.nowNs, 0, runner.counters(), {}, 0, HAL_OK});
                return true;
            }
            Write& w = writes.back();
            const emu::Counters now = runner.counters();
            w.ns = e.nowNs - w.startNs;
            w.spent = {now.instructions - w.start.instructions, now.emulated - w.start.emulated,
                       now.cycles - w.start.cycles, now.inHandlers - w.start.inHandlers};
            w.primask = runner.coreRegister(emu::CoreRegister::PRIMASK);
            w.status = static_cast<HAL_StatusTypeDef>(e.args[0]);
            undo();
            return writes.size() < 2;
        },
        true);
    EXPECT_EQ(runner.runFor(400 * 16'000'000ULL, [](const sim::DelayInfo&) { return true; }), emu::StopReason::Watch);
    ASSERT_EQ(writes.size(), 2U);
    const Write& polling = writes[0];
    const Write& asleep = writes[1];
    for (const Write* w : {&polling, &asleep}) {
        EXPECT_EQ(w->status, HAL_TIMEOUT);
        EXPECT_GE(w->ns, 25 * ms);  // never before the time-out
    }
    // The time-out counted in polls with the tick stopped: a few times the time-out at
    // most, and the core awake all along.
    EXPECT_EQ(polling.primask, 1U);
    EXPECT_LE(polling.ns, 150 * ms);
    EXPECT_GT(polling.spent.instructions, polling.spent.cycles * 9 / 10);
    // On the tick: the time-out and the bus's recovery (at most 12 ms), asleep nearly all along.
    EXPECT_EQ(asleep.primask, 0U);
    EXPECT_LE(asleep.ns, 40 * ms);
    EXPECT_LT(asleep.spent.instructions, asleep.spent.cycles / 20);
}

}  // namespace
