// The I2C1 peripheral (RM0090 section 27) as a bus master transmitter on the board's
// I2C bus: START, the address byte, data bytes through the double-buffered DR, STOP,
// with the status flags of SR1 and SR2 as the manual sets and clears them (SB, ADDR,
// BTF and TxE; AF on a missing acknowledge; BUSY, MSL and TRA). Every condition and
// byte takes its wire time at the SCL rate that CCR and PCLK1 give (standard mode:
// a bit is 2 x CCR / PCLK1; a START or STOP one bit, a byte and its acknowledge nine).
// The bus sees the peripheral only while PB6 and PB7 are in alternate function 4.
// The event and error interrupt outputs follow the flags as CR2's ITEVTEN, ITBUFEN
// and ITERREN let them through. Reception, DMA, SMBus and the own-address (slave) side
// are not modelled. The clock gate is the row's (chip.h); PCLK1 comes from RCC.
#pragma once

#include "emu/peripheral.h"
#include "peripherals/rcc.h"
#include "sim/gpio.h"
#include "sim/i2c_bus.h"

namespace emu {

class I2cMaster : public Peripheral {
public:
    // The outputs: the event line (SB, ADDR, BTF; TxE with ITBUFEN) and the error line (AF).
    enum Output : unsigned { eventOutput, errorOutput };
    static constexpr unsigned outputs = 2;

    I2cMaster(sim::I2cBus& bus, const sim::GpioPort& pins, const Rcc& rcc, const CoreTime& time);
    const char* name() const override { return "I2C1"; }
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    // Power-on state; a transaction on the wire is cut off (its lines released).
    void reset() override;
    // The wire catches up with the core: conditions and bytes that end by then.
    void advanceTo(uint64_t cycle) override { catchUp(CoreTime::nsOf(cycle)); }
    // When the wire next changes something on its own.
    uint64_t nextEventCycle() const override
    {
        const uint64_t ns = wire_ != Wire::Idle ? wireEndNs_ : pendingBeginNs_;
        return ns == UINT64_MAX ? NEVER : CoreTime::cycleAt(ns);
    }
    uint32_t lines() const override
    {
        return (eventLine() ? 1U << eventOutput : 0U) | (errorLine() ? 1U << errorOutput : 0U);
    }

    // SCL frequency the current CCR gives at the current PCLK1; 0 if not set up.
    uint32_t sclHz() const;

private:
    enum class Wire { Idle, Start, Byte, Stop };

    void catchUp(uint64_t nowNs);
    bool eventLine() const;
    bool errorLine() const;
    bool routed() const;
    uint64_t bitNs() const;
    uint32_t sr1() const;
    uint32_t sr2() const;
    uint64_t beginTime(uint64_t requestNs) const;
    void begin(Wire what, uint64_t atNs);
    void finish();
    void releaseLines();
    void writeCr1(uint32_t value);

    sim::I2cBus& bus_;
    const sim::GpioPort& pins_;
    const Rcc& rcc_;
    const CoreTime& time_;

    uint32_t cr1_ = 0, cr2_ = 0, oar1_ = 0, oar2_ = 0, ccr_ = 0, trise_ = 2;
    uint8_t dr_ = 0;
    bool drFull_ = false;
    // SR1 and SR2 state
    bool sb_ = false, addr_ = false, btf_ = false, af_ = false, msl_ = false, tra_ = false;
    bool dataPhase_ = false;      // address acknowledged and ADDR cleared: TxE works
    uint32_t seenBySr1Read_ = 0;  // SB, ADDR, BTF as the last SR1 read saw them
    // requests in CR1
    bool startPending_ = false, stopPending_ = false;
    uint64_t startRequestNs_ = 0, stopRequestNs_ = 0, drWrittenNs_ = 0;
    // the wire
    Wire wire_ = Wire::Idle;
    uint64_t wireEndNs_ = 0;
    uint64_t wireIdleSinceNs_ = 0;
    uint64_t transactionBitNs_ = 0;
    uint8_t shifting_ = 0;
    bool shiftingAddress_ = false;
    bool onBus_ = false;  // the bus saw this transaction's START
    uint64_t pendingBeginNs_ = UINT64_MAX;
};

}  // namespace emu
