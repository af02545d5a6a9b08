#include "peripherals/i2c_master.h"

#include <algorithm>

#include "sim/board_wiring.h"

namespace emu {

namespace {
constexpr uint32_t CR2_INTERRUPTS = I2C_CR2_ITERREN | I2C_CR2_ITEVTEN | I2C_CR2_ITBUFEN;
// SR1's flags behind the event line (SB, ADDR, BTF; STOPF and ADD10 never rise for a
// master transmitter) and behind the error line.
constexpr uint32_t SR1_EVENTS = I2C_SR1_SB | I2C_SR1_ADDR | I2C_SR1_BTF;
constexpr uint32_t SR1_ERRORS = I2C_SR1_BERR | I2C_SR1_ARLO | I2C_SR1_AF | I2C_SR1_OVR;
// The error flags of SR1, cleared by writing 0 to them.
constexpr uint32_t SR1_CLEAR_ON_ZERO =
    I2C_SR1_BERR | I2C_SR1_ARLO | I2C_SR1_AF | I2C_SR1_OVR | I2C_SR1_PECERR | I2C_SR1_TIMEOUT | I2C_SR1_SMBALERT;
constexpr uint32_t TRISE_RESET = 2;
// SCL periods per bit, by CCR's mode: standard (high and low CCR each), fast with
// DUTY 0 (low 2 x CCR, high CCR) and fast with DUTY 1 (low 16 x CCR, high 9 x CCR).
constexpr uint64_t PERIODS_STANDARD = 2, PERIODS_FAST = 3, PERIODS_FAST_DUTY = 25;
// The least CCR the manual allows: 4 in standard mode, 1 in fast mode.
constexpr uint32_t CCR_MIN_STANDARD = 4, CCR_MIN_FAST = 1;
constexpr uint64_t BITS_PER_BYTE_AND_ACK = 9;
constexpr int SCL_PIN = sim::wiring::i2cScl.number, SDA_PIN = sim::wiring::i2cSda.number;
constexpr uint8_t AF_I2C1 = sim::wiring::i2cAlternateFunction;
}  // namespace

I2cMaster::I2cMaster(sim::I2cBus& bus, const sim::GpioPort& pins, const Rcc& rcc, const CoreTime& time)
    : bus_(bus), pins_(pins), rcc_(rcc), time_(time)
{
}

void I2cMaster::reset()
{
    releaseLines();
    cr1_ = cr2_ = oar1_ = oar2_ = ccr_ = 0;
    trise_ = TRISE_RESET;
    dr_ = 0;
    drFull_ = sb_ = addr_ = btf_ = af_ = msl_ = tra_ = dataPhase_ = false;
    seenBySr1Read_ = 0;
    startPending_ = stopPending_ = false;
    pendingBeginNs_ = UINT64_MAX;
    changed();
}

// Disabling or resetting the peripheral lets go of SCL and SDA: the bus sees the end
// of whatever was on it.
void I2cMaster::releaseLines()
{
    if (onBus_) bus_.stop(time_.nowNs());
    onBus_ = false;
    wire_ = Wire::Idle;
    wireIdleSinceNs_ = time_.nowNs();
}

bool I2cMaster::routed() const
{
    for (int pin : {SCL_PIN, SDA_PIN}) {
        const sim::PinConfig& c = pins_.config(pin);
        if (c.mode != sim::PinMode::Alternate || c.alternate != AF_I2C1 || !c.openDrain) return false;
    }
    return true;
}

uint64_t I2cMaster::bitNs() const
{
    const uint64_t pclk1 = rcc_.pclk1Hz();
    const uint64_t ccr = ccr_ & I2C_CCR_CCR_Msk;
    const uint64_t periods = (ccr_ & I2C_CCR_FS) == 0     ? PERIODS_STANDARD
                             : (ccr_ & I2C_CCR_DUTY) == 0 ? PERIODS_FAST
                                                          : PERIODS_FAST_DUTY;
    return periods * ccr * 1'000'000'000ULL / pclk1;
}

uint32_t I2cMaster::sclHz() const
{
    const uint64_t ns = bitNs();
    return ns == 0 ? 0 : static_cast<uint32_t>(1'000'000'000ULL / ns);
}

uint32_t I2cMaster::sr1() const
{
    uint32_t value = 0;
    if (sb_) value |= I2C_SR1_SB;
    if (addr_) value |= I2C_SR1_ADDR;
    if (btf_) value |= I2C_SR1_BTF;
    if (dataPhase_ && !drFull_) value |= I2C_SR1_TXE;
    if (af_) value |= I2C_SR1_AF;
    return value;
}

bool I2cMaster::eventLine() const
{
    if ((cr2_ & I2C_CR2_ITEVTEN) == 0) return false;
    const uint32_t flags = sr1();
    return (flags & SR1_EVENTS) != 0 || ((cr2_ & I2C_CR2_ITBUFEN) != 0 && (flags & I2C_SR1_TXE) != 0);
}

bool I2cMaster::errorLine() const { return (cr2_ & I2C_CR2_ITERREN) != 0 && (sr1() & SR1_ERRORS) != 0; }

uint32_t I2cMaster::sr2() const
{
    const bool busy = msl_ || wire_ != Wire::Idle || (routed() && bus_.busy(time_.nowNs()));
    return (msl_ ? I2C_SR2_MSL : 0U) | (busy ? I2C_SR2_BUSY : 0U) | (tra_ ? I2C_SR2_TRA : 0U);
}

uint32_t I2cMaster::peek(uint32_t offset) const
{
    switch (offset) {
    case I2C_CR1_OFFSET: return cr1_ | (startPending_ ? I2C_CR1_START : 0U) | (stopPending_ ? I2C_CR1_STOP : 0U);
    case I2C_CR2_OFFSET: return cr2_;
    case I2C_OAR1_OFFSET: return oar1_;
    case I2C_OAR2_OFFSET: return oar2_;
    case I2C_DR_OFFSET: return dr_;
    case I2C_SR1_OFFSET: return sr1();
    case I2C_SR2_OFFSET: return sr2();
    case I2C_CCR_OFFSET: return ccr_;
    case I2C_TRISE_OFFSET: return trise_;
    default: unmodelled();
    }
}

uint32_t I2cMaster::read(uint32_t offset)
{
    const uint32_t value = peek(offset);
    if (offset == I2C_SR1_OFFSET) {
        const uint32_t seen = value & (I2C_SR1_SB | I2C_SR1_ADDR | I2C_SR1_BTF);
        if (seen != seenBySr1Read_) changed();
        seenBySr1Read_ = seen;
    } else if (offset == I2C_SR2_OFFSET && (seenBySr1Read_ & I2C_SR1_ADDR) != 0 && addr_) {
        // SR1 then SR2 read: ADDR cleared, the clock is released for the data.
        addr_ = false;
        seenBySr1Read_ &= ~I2C_SR1_ADDR;
        dataPhase_ = tra_;
        changed();
        catchUp(time_.nowNs());
    } else if (offset == I2C_DR_OFFSET && (seenBySr1Read_ & I2C_SR1_BTF) != 0 && btf_) {
        btf_ = false;
        seenBySr1Read_ &= ~I2C_SR1_BTF;
        changed();
    }
    return value;
}

void I2cMaster::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    const uint64_t now = time_.nowNs();
    changed();
    switch (offset) {
    case I2C_CR1_OFFSET: writeCr1(merge(peek(I2C_CR1_OFFSET), value, byteMask)); break;
    case I2C_CR2_OFFSET: {
        const uint32_t cr2 = merge(cr2_, value, byteMask);
        if ((cr2 & (I2C_CR2_DMAEN | I2C_CR2_LAST)) != 0) throw RegisterFault("I2C DMA is not modelled");
        cr2_ = cr2 & (I2C_CR2_FREQ_Msk | CR2_INTERRUPTS);
        break;
    }
    case I2C_OAR1_OFFSET:
        oar1_ = merge(oar1_, value, byteMask) & (I2C_OAR1_ADDMODE | I2C_OAR1_BIT14 | I2C_OAR1_ADD_Msk);
        break;
    case I2C_OAR2_OFFSET: oar2_ = merge(oar2_, value, byteMask) & I2C_OAR2_Msk; break;
    case I2C_DR_OFFSET:
        if ((cr1_ & I2C_CR1_PE) == 0) break;  // DR takes nothing while the peripheral is off
        if (sb_ && (seenBySr1Read_ & I2C_SR1_SB) != 0) {
            // SR1 read, then the address written: SB cleared, the address goes out.
            sb_ = false;
            seenBySr1Read_ &= ~I2C_SR1_SB;
            shifting_ = static_cast<uint8_t>(value);
            shiftingAddress_ = true;
            begin(Wire::Byte, beginTime(now));
            break;
        }
        if (btf_ && (seenBySr1Read_ & I2C_SR1_BTF) != 0) {
            btf_ = false;
            seenBySr1Read_ &= ~I2C_SR1_BTF;
        }
        dr_ = static_cast<uint8_t>(value);
        drFull_ = true;
        drWrittenNs_ = now;
        break;
    case I2C_SR1_OFFSET: {
        const uint32_t cleared = SR1_CLEAR_ON_ZERO & byteMask & ~value;
        if ((cleared & I2C_SR1_AF) != 0) af_ = false;
        break;
    }
    case I2C_SR2_OFFSET: break;  // SR2 is read-only
    case I2C_CCR_OFFSET:
    case I2C_TRISE_OFFSET:
        if ((cr1_ & I2C_CR1_PE) != 0) throw RegisterFault("CCR and TRISE may be written only while PE is 0");
        if (offset == I2C_CCR_OFFSET)
            ccr_ = merge(ccr_, value, byteMask) & (I2C_CCR_FS | I2C_CCR_DUTY | I2C_CCR_CCR_Msk);
        else trise_ = merge(trise_, value, byteMask) & I2C_TRISE_Msk;
        break;
    default: unmodelled();
    }
    catchUp(now);
}

void I2cMaster::writeCr1(uint32_t value)
{
    if ((value & (I2C_CR1_SMBUS | I2C_CR1_PEC | I2C_CR1_ALERT)) != 0)
        throw RegisterFault("SMBus and PEC are not modelled");
    if ((value & I2C_CR1_SWRST) != 0) {
        reset();
        cr1_ = I2C_CR1_SWRST;  // held in reset until the bit is cleared
        return;
    }
    if ((cr1_ & I2C_CR1_SWRST) != 0 && (value & I2C_CR1_SWRST) == 0) cr1_ = 0;
    const uint64_t now = time_.nowNs();
    if ((value & I2C_CR1_PE) == 0) {
        // Disabled: flags cleared, requests dropped, lines released.
        if ((cr1_ & I2C_CR1_PE) != 0) {
            releaseLines();
            sb_ = addr_ = btf_ = af_ = msl_ = tra_ = dataPhase_ = drFull_ = false;
            startPending_ = stopPending_ = false;
        }
        cr1_ = value & ~(I2C_CR1_START | I2C_CR1_STOP);
        return;
    }
    cr1_ = value & ~(I2C_CR1_START | I2C_CR1_STOP);
    if ((value & I2C_CR1_START) != 0 && !startPending_) {
        if ((ccr_ & I2C_CCR_CCR_Msk) < ((ccr_ & I2C_CCR_FS) != 0 ? CCR_MIN_FAST : CCR_MIN_STANDARD))
            throw RegisterFault("START with CCR below its minimum (the bus clock is not set up)");
        startPending_ = true;
        startRequestNs_ = now;
    }
    if ((value & I2C_CR1_STOP) != 0 && !stopPending_) {
        stopPending_ = true;
        stopRequestNs_ = now;
    }
}

// A condition or byte can start once the wire is free and nobody else holds a line.
uint64_t I2cMaster::beginTime(uint64_t requestNs) const
{
    uint64_t t = std::max(requestNs, wireIdleSinceNs_);
    if (routed() && bus_.held(t)) t = bus_.heldUntilNs();
    return t;
}

void I2cMaster::begin(Wire what, uint64_t atNs)
{
    const auto after = [atNs](uint64_t ns) { return atNs > UINT64_MAX - ns ? UINT64_MAX : atNs + ns; };
    wire_ = what;
    if (what == Wire::Start) {
        transactionBitNs_ = bitNs();
        onBus_ = routed();
        if (onBus_) bus_.start(atNs);
        wireEndNs_ = after(transactionBitNs_);
    } else if (what == Wire::Stop) {
        wireEndNs_ = after(transactionBitNs_);
    } else {
        wireEndNs_ = after(BITS_PER_BYTE_AND_ACK * transactionBitNs_);
    }
    changed();
}

void I2cMaster::finish()
{
    const uint64_t end = wireEndNs_;
    const Wire what = wire_;
    wire_ = Wire::Idle;
    wireIdleSinceNs_ = end;
    changed();
    switch (what) {
    case Wire::Start:
        startPending_ = false;
        sb_ = msl_ = true;
        addr_ = btf_ = dataPhase_ = tra_ = false;
        break;
    case Wire::Stop:
        if (onBus_) bus_.stop(end);
        onBus_ = false;
        stopPending_ = false;
        msl_ = tra_ = sb_ = addr_ = btf_ = dataPhase_ = drFull_ = false;
        break;
    case Wire::Byte: {
        // The acknowledge is sampled in the ninth bit.
        const bool ack = onBus_ && bus_.write(shifting_, end - transactionBitNs_);
        if (!ack) {
            af_ = true;
            dataPhase_ = false;
        } else if (shiftingAddress_) {
            addr_ = true;
            tra_ = (shifting_ & 1U) == 0;
        } else if (!drFull_) {
            btf_ = true;
        }
        shiftingAddress_ = false;
        break;
    }
    case Wire::Idle: break;
    }
}

void I2cMaster::catchUp(uint64_t nowNs)
{
    pendingBeginNs_ = UINT64_MAX;
    while (true) {
        if (wire_ != Wire::Idle) {
            if (wireEndNs_ > nowNs) return;
            finish();
            continue;
        }
        if ((cr1_ & I2C_CR1_PE) == 0) return;
        // What the wire does next, in the order the peripheral does it.
        Wire next = Wire::Idle;
        uint64_t request = 0;
        if (stopPending_ && msl_) {
            next = Wire::Stop;
            request = stopRequestNs_;
        } else if (stopPending_) {
            stopPending_ = false;  // nothing to stop
            continue;
        } else if (startPending_) {
            next = Wire::Start;
            request = startRequestNs_;
        } else if (msl_ && dataPhase_ && drFull_ && !af_) {
            next = Wire::Byte;
            request = drWrittenNs_;
        }
        if (next == Wire::Idle) return;
        const uint64_t at = beginTime(request);
        if (at > nowNs) {
            pendingBeginNs_ = at;
            return;
        }
        if (next == Wire::Byte) {
            shifting_ = dr_;
            shiftingAddress_ = false;
            drFull_ = false;
            btf_ = false;
        }
        begin(next, at);
    }
}

}  // namespace emu
