// The emulator's models at register level, with no core and no firmware: the chip
// built from its table (chip_bench.h), its registers read and written as the bus
// does, and the system control space on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "chip_bench.h"
#include "peripherals/rcc.h"
#include "peripherals/system_control.h"
#include "sim/board_wiring.h"
#include "stm32f405_register_map.h"

namespace {

using emu_test::ChipBench;

constexpr uint32_t RCC_CR = RCC_BASE + RCC_CR_OFFSET, RCC_CFGR = RCC_BASE + RCC_CFGR_OFFSET;
constexpr uint32_t RCC_AHB1ENR = RCC_BASE + RCC_AHB1ENR_OFFSET, RCC_APB1ENR = RCC_BASE + RCC_APB1ENR_OFFSET;
constexpr uint32_t RCC_AHB1RSTR = RCC_BASE + RCC_AHB1RSTR_OFFSET, RCC_APB1RSTR = RCC_BASE + RCC_APB1RSTR_OFFSET;
constexpr uint32_t GPIOB_MODER = GPIOB_BASE + GPIO_MODER_OFFSET;
constexpr uint32_t I2C_CR1 = I2C1_BASE + I2C_CR1_OFFSET, I2C_CR2 = I2C1_BASE + I2C_CR2_OFFSET;
constexpr uint32_t I2C_DR = I2C1_BASE + I2C_DR_OFFSET, I2C_SR1 = I2C1_BASE + I2C_SR1_OFFSET;
constexpr uint32_t I2C_CCR = I2C1_BASE + I2C_CCR_OFFSET;

// ---- RCC ----------------------------------------------------------------------------

// Every oscillator reports ready as soon as it is on, and not ready once it is off:
// a ready flag stuck at either level would hang or fool the chip layer's waits.
TEST(RccModel, ReadyFlagsFollowTheEnables)
{
    struct Case {
        const char* oscillator;
        uint32_t offset, on, ready;
    };
    for (const Case& c : {Case{"HSE", RCC_CR_OFFSET, RCC_CR_HSEON, RCC_CR_HSERDY},
                          Case{"PLL", RCC_CR_OFFSET, RCC_CR_PLLON, RCC_CR_PLLRDY},
                          Case{"PLLI2S", RCC_CR_OFFSET, RCC_CR_PLLI2SON, RCC_CR_PLLI2SRDY},
                          Case{"LSE", RCC_BDCR_OFFSET, RCC_BDCR_LSEON, RCC_BDCR_LSERDY},
                          Case{"LSI", RCC_CSR_OFFSET, RCC_CSR_LSION, RCC_CSR_LSIRDY}}) {
        SCOPED_TRACE(c.oscillator);
        ChipBench bench;
        const uint32_t reg = RCC_BASE + c.offset;
        EXPECT_EQ(bench.read(reg) & c.ready, 0U);
        bench.set(reg, c.on);
        EXPECT_EQ(bench.read(reg) & c.ready, c.ready);
        bench.clear(reg, c.on);
        EXPECT_EQ(bench.read(reg) & c.ready, 0U);
    }
    // The HSI clocks the system: it stays on, and ready.
    ChipBench bench;
    bench.clear(RCC_CR, RCC_CR_HSION);
    EXPECT_EQ(bench.read(RCC_CR) & (RCC_CR_HSION | RCC_CR_HSIRDY), RCC_CR_HSION | RCC_CR_HSIRDY);
}

// PCLK1 as the clock tree divides the HSI, seen through the bus clock the I2C sets up.
TEST(RccModel, Pclk1FollowsTheApb1Prescaler)
{
    struct Case {
        uint32_t ppre1;
        uint32_t pclk1Hz;
    };
    for (const Case& c :
         {Case{0, 16'000'000}, Case{3, 16'000'000}, Case{4, 8'000'000}, Case{5, 4'000'000}, Case{7, 1'000'000}}) {
        SCOPED_TRACE(c.ppre1);
        ChipBench bench;
        bench.write(RCC_CFGR, c.ppre1 << RCC_CFGR_PPRE1_Pos);
        const emu::Rcc* rcc = bench.chip.find<emu::Rcc>();
        ASSERT_NE(rcc, nullptr);
        EXPECT_EQ(rcc->pclk1Hz(), c.pclk1Hz);
    }
}

TEST(RccModel, RefusesClocksTheRigDoesNotRun)
{
    ChipBench bench;
    EXPECT_THROW(bench.write(RCC_CFGR, 1U), emu::RegisterFault);  // SW: the HSE
    EXPECT_THROW(bench.write(RCC_CFGR, RCC_CFGR_HPRE_DIV2 << RCC_CFGR_HPRE_Pos), emu::RegisterFault);
    EXPECT_EQ(bench.read(RCC_CFGR), 0U);
}

// ---- clock gates and resets through the table -----------------------------------

// Each gated block faults while its gate is shut, naming the gate, and answers once it
// is open; the blocks with no gate always answer. The bits are the manual's (RM0090 7.3).
TEST(ChipTable, GatedBlocksFaultNamingTheirGateUntilItOpens)
{
    struct Case {
        uint32_t base;
        uint32_t enableRegister, bit;  // 0, 0: no gate
        const char* fault;
    };
    for (const Case& c : {
             Case{GPIOB_BASE, RCC_AHB1ENR, 1U << 1,
                  "GPIOB accessed while its clock is off (RCC AHB1ENR bit 1 (GPIOBEN))"},
             Case{GPIOD_BASE, RCC_AHB1ENR, 1U << 3,
                  "GPIOD accessed while its clock is off (RCC AHB1ENR bit 3 (GPIODEN))"},
             Case{I2C1_BASE, RCC_APB1ENR, 1U << 21,
                  "I2C1 accessed while its clock is off (RCC APB1ENR bit 21 (I2C1EN))"},
             Case{PWR_BASE, RCC_APB1ENR, 1U << 28, "PWR accessed while its clock is off (RCC APB1ENR bit 28 (PWREN))"},
             Case{RCC_BASE, 0, 0, ""},
             Case{FLASH_R_BASE, 0, 0, ""},
         }) {
        SCOPED_TRACE(c.fault);
        ChipBench bench;
        EXPECT_EQ(bench.readFault(c.base), c.fault);
        if (c.enableRegister == 0) continue;
        bench.set(c.enableRegister, c.bit);
        EXPECT_EQ(bench.readFault(c.base), "");
        bench.clear(c.enableRegister, c.bit);
        EXPECT_EQ(bench.readFault(c.base), c.fault);
    }
}

// A reset bit set in RCC puts its peripheral, and only that one, back to power-on.
TEST(ChipTable, ResetBitsResetTheirPeripheralOnly)
{
    ChipBench bench;
    bench.set(RCC_AHB1ENR, RCC_AHB1ENR_GPIOBEN);
    bench.set(RCC_APB1ENR, RCC_APB1ENR_I2C1EN);
    const uint32_t moderAtReset = bench.read(GPIOB_MODER);
    bench.write(GPIOB_MODER, 0x5555U);
    bench.write(I2C_CR2, 0x10U);

    bench.set(RCC_APB1RSTR, RCC_APB1RSTR_I2C1RST);
    bench.clear(RCC_APB1RSTR, RCC_APB1RSTR_I2C1RST);
    EXPECT_EQ(bench.read(I2C_CR2), 0U);
    EXPECT_EQ(bench.read(GPIOB_MODER), 0x5555U);

    bench.write(I2C_CR2, 0x10U);
    bench.set(RCC_AHB1RSTR, RCC_AHB1ENR_GPIOBEN);  // GPIOBRST: the same bit as GPIOBEN
    EXPECT_EQ(bench.read(GPIOB_MODER), moderAtReset);
    EXPECT_EQ(bench.read(I2C_CR2), 0x10U);
}

// A system reset puts every model back; their lines are passed on afresh.
TEST(ChipTable, SystemResetResetsEveryModel)
{
    ChipBench bench;
    bench.set(RCC_AHB1ENR, RCC_AHB1ENR_GPIOBEN);
    const uint32_t moderAtReset = bench.read(GPIOB_MODER);
    bench.write(GPIOB_MODER, 0x5555U);
    bench.chip.reset();
    EXPECT_EQ(bench.peek(RCC_AHB1ENR) & RCC_AHB1ENR_GPIOBEN, 0U);
    EXPECT_EQ(bench.peek(GPIOB_MODER), moderAtReset);
}

// ---- I2C1 ---------------------------------------------------------------------------

// I2C1 set up as the chip layer does it, on PB6 and PB7, at 100 kHz from PCLK1.
void setUpI2c(ChipBench& bench, uint32_t interrupts)
{
    bench.set(RCC_AHB1ENR, RCC_AHB1ENR_GPIOBEN);
    bench.set(RCC_APB1ENR, RCC_APB1ENR_I2C1EN);
    constexpr int scl = sim::wiring::i2cScl.number, sda = sim::wiring::i2cSda.number;
    constexpr uint32_t af = sim::wiring::i2cAlternateFunction;
    bench.set(GPIOB_MODER, GPIO_MODER_ALTERNATE << (2 * scl) | GPIO_MODER_ALTERNATE << (2 * sda));
    bench.set(GPIOB_BASE + GPIO_OTYPER_OFFSET, 1U << scl | 1U << sda);
    bench.set(GPIOB_BASE + GPIO_AFRL_OFFSET, af << (4 * scl) | af << (4 * sda));
    bench.write(I2C_CR2, 16U | interrupts);  // FREQ: 16 MHz
    bench.write(I2C_CCR, 80U);               // 16 MHz / (2 x 80): 100 kHz
    bench.write(I2C_CR1, I2C_CR1_PE);
}

// START takes a bit time on the wire, then SB is set; the event line follows SB as
// ITEVTEN lets it through, and drops when the address written clears SB.
TEST(I2cModel, StartSetsSbAndTheEventLine)
{
    for (const bool itevten : {true, false}) {
        SCOPED_TRACE(itevten ? "ITEVTEN" : "no ITEVTEN");
        ChipBench bench;
        setUpI2c(bench, itevten ? I2C_CR2_ITEVTEN : 0U);
        EXPECT_EQ(bench.read(I2C_SR1) & I2C_SR1_SB, 0U);
        bench.set(I2C_CR1, I2C_CR1_START);
        constexpr uint64_t bitCycles = 160;  // 10 us at 16 MHz
        EXPECT_EQ(bench.chip.nextEventCycle(), bench.time.cycles() + bitCycles);
        bench.run(bitCycles - 1);
        EXPECT_EQ(bench.read(I2C_SR1) & I2C_SR1_SB, 0U);
        EXPECT_FALSE(bench.line(I2C1_EV_IRQn));
        bench.run(1);
        EXPECT_EQ(bench.read(I2C_SR1) & I2C_SR1_SB, I2C_SR1_SB);
        EXPECT_EQ(bench.line(I2C1_EV_IRQn), itevten);
        bench.write(I2C_DR, sim::wiring::panelAddress << 1);
        EXPECT_EQ(bench.read(I2C_SR1) & I2C_SR1_SB, 0U);
        EXPECT_FALSE(bench.line(I2C1_EV_IRQn));
        EXPECT_FALSE(bench.line(I2C1_ER_IRQn));
    }
}

// An address nobody acknowledges raises AF and, with ITERREN, the error line.
TEST(I2cModel, UnacknowledgedAddressRaisesTheErrorLine)
{
    ChipBench bench;
    setUpI2c(bench, I2C_CR2_ITERREN);
    bench.set(I2C_CR1, I2C_CR1_START);
    bench.runToNextEvent();
    bench.read(I2C_SR1);
    bench.write(I2C_DR, (sim::wiring::panelAddress + 1U) << 1);
    bench.runToNextEvent();
    EXPECT_EQ(bench.read(I2C_SR1) & I2C_SR1_AF, I2C_SR1_AF);
    EXPECT_TRUE(bench.line(I2C1_ER_IRQn));
    bench.clear(I2C_SR1, I2C_SR1_AF);
    EXPECT_FALSE(bench.line(I2C1_ER_IRQn));
}

// ---- the table's own checks ---------------------------------------------------------

class Lines : public emu::Peripheral {
public:
    static constexpr unsigned outputs = 1;
    const char* name() const override { return "LINES"; }
    uint32_t read(uint32_t) override { return 0; }
    void write(uint32_t, uint32_t, uint32_t) override {}
    uint32_t peek(uint32_t) const override { return 0; }
    void reset() override {}
    uint32_t lines() const override { return 0; }
};

// A row that cannot be wired as written stops the chip's construction with one line.
TEST(ChipTable, RefusesRowsItCannotWire)
{
    struct Case {
        const char* why;
        emu::Placement at;
        const char* error;
    };
    for (const Case& c : {
             Case{"overlap",
                  {.base = I2C1_BASE + 0x100U, .irqs = {40}},
                  "LINES at 0x40005500 overlaps I2C1 at 0x40005400"},
             Case{"shared IRQ",
                  {.base = 0x40010000U, .irqs = {I2C1_EV_IRQn}},
                  "IRQ 31 is driven by I2C1 and LINES: a shared line is not modelled"},
             Case{"line count",
                  {.base = 0x40010000U, .irqs = {40, 41}},
                  "LINES's row wires 2 interrupt lines; the model has 1"},
             Case{"no such IRQ",
                  {.base = 0x40010000U, .irqs = {82}},
                  "LINES's row wires IRQ 82, which the NVIC does not have"},
         }) {
        SCOPED_TRACE(c.why);
        ChipBench bench;
        try {
            bench.chip.add<Lines>(c.at);
            ADD_FAILURE() << "no error";
        } catch (const emu::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    emu::Chip chip;
    EXPECT_THROW(chip.add<Lines>({.base = 0x40010000U, .irqs = {40}, .gate = emu::Rcc::i2c1}), emu::Error);
}

// ---- the system control space ------------------------------------------------------

constexpr uint32_t SYST_CSR = SysTick_BASE - SCS_BASE + SysTick_CTRL_OFFSET;
constexpr uint32_t SYST_RVR = SysTick_BASE - SCS_BASE + SysTick_LOAD_OFFSET;
constexpr uint32_t ISPR0 = NVIC_BASE - SCS_BASE + NVIC_ISPR_OFFSET, ICPR0 = NVIC_BASE - SCS_BASE + NVIC_ICPR_OFFSET;
constexpr uint32_t ICSR = SCB_BASE - SCS_BASE + SCB_ICSR_OFFSET;
constexpr uint32_t ALL = 0xFFFFFFFFU;

// SysTick's next wrap is an event of the machine's; at it COUNTFLAG rises (cleared by
// the read that sees it) and, with TICKINT, the exception pends.
TEST(SystemControlModel, SysTickWrapsAtItsNextEvent)
{
    emu::CoreTime time;
    emu::SystemControl scs(time);
    scs.write(SYST_RVR, 99, ALL);
    scs.write(SYST_CSR, SysTick_CTRL_ENABLE | SysTick_CTRL_TICKINT | SysTick_CTRL_CLKSOURCE, ALL);
    EXPECT_EQ(scs.nextWrapCycle(), 100U);
    time.advance(99);
    scs.advanceSysTick(time.cycles());
    EXPECT_EQ(scs.peek(ICSR) & SCB_ICSR_PENDSTSET, 0U);
    time.advance(1);
    scs.advanceSysTick(time.cycles());
    EXPECT_EQ(scs.peek(ICSR) & SCB_ICSR_PENDSTSET, SCB_ICSR_PENDSTSET);
    EXPECT_EQ(scs.nextWrapCycle(), 200U);
    EXPECT_EQ(scs.read(SYST_CSR) & SysTick_CTRL_COUNTFLAG, SysTick_CTRL_COUNTFLAG);
    EXPECT_EQ(scs.read(SYST_CSR) & SysTick_CTRL_COUNTFLAG, 0U);
}

// A level-sensitive line: while it is high, clearing the pending bit does not stick.
TEST(SystemControlModel, AHighLinePendsAgainAfterIcpr)
{
    emu::CoreTime time;
    emu::SystemControl scs(time);
    const uint32_t bit = 1U << I2C1_EV_IRQn;
    scs.setLine(I2C1_EV_IRQn, true);
    EXPECT_EQ(scs.read(ISPR0) & bit, bit);
    scs.write(ICPR0, bit, ALL);
    EXPECT_EQ(scs.read(ISPR0) & bit, bit);
    scs.setLine(I2C1_EV_IRQn, false);
    scs.write(ICPR0, bit, ALL);
    EXPECT_EQ(scs.read(ISPR0) & bit, 0U);
}

}  // namespace
