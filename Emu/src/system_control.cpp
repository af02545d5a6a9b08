#include "system_control.h"

#include <algorithm>

namespace emu {

namespace {
constexpr uint32_t CSR_ENABLE = 1U << 0, CSR_TICKINT = 1U << 1, CSR_CLKSOURCE = 1U << 2, CSR_COUNTFLAG = 1U << 16;
constexpr uint32_t ICSR_NMIPENDSET = 1U << 31, ICSR_PENDSVSET = 1U << 28, ICSR_PENDSVCLR = 1U << 27;
constexpr uint32_t ICSR_PENDSTSET = 1U << 26, ICSR_PENDSTCLR = 1U << 25, ICSR_ISRPENDING = 1U << 22;
constexpr uint32_t ICSR_RETTOBASE = 1U << 11;
constexpr uint32_t AIRCR_KEY = 0x05FAU, AIRCR_KEYSTAT = 0xFA05U, AIRCR_SYSRESETREQ = 1U << 2;
constexpr uint32_t SCR_SLEEPONEXIT = 1U << 1, SCR_WRITABLE = (1U << 1) | (1U << 2) | (1U << 4);
constexpr uint32_t CCR_NONBASETHRDENA = 1U << 0, CCR_UNALIGN_TRP = 1U << 3, CCR_DIV_0_TRP = 1U << 4;
constexpr uint32_t CCR_WRITABLE = 0x31BU, CCR_STKALIGN = 1U << 9;
constexpr uint32_t SHCSR_ENABLES = 0x7U << 16;
constexpr uint32_t HFSR_FORCED = 1U << 30;
constexpr uint32_t CFSR_MMARVALID = 1U << 7, CFSR_BFARVALID = 1U << 15;
constexpr uint32_t FPCCR_ASPEN = 1U << 31, FPCCR_LSPEN = 1U << 30;
constexpr uint32_t CPUID_CORTEX_M4_R0P1 = 0x410FC241U;
constexpr uint32_t PRIORITY_BITS_MASK = 0xF0U;  // 4 implemented bits

int firstSet(const std::bitset<exception::count>& bits, int from)
{
    const size_t n = from == 0 ? bits._Find_first() : bits._Find_next(static_cast<size_t>(from - 1));
    return n < bits.size() ? static_cast<int>(n) : -1;
}
}  // namespace

void SystemControl::reset()
{
    csr_ = rvr_ = heldValue_ = 0;
    countFlag_ = false;
    nextWrap_ = UINT64_MAX;
    iser_ = {};
    ipr_ = {};
    actlr_ = vtor_ = scr_ = shcsr_ = cfsr_ = hfsr_ = mmfar_ = bfar_ = cpacr_ = 0;
    aircr_ = 0;
    ccr_ = CCR_STKALIGN;
    shpr_ = {};
    fpccr_ = FPCCR_ASPEN | FPCCR_LSPEN;
    fpcar_ = fpdscr_ = 0;
    pending_.reset();
    active_.clear();
}

bool SystemControl::fpuEnabled() const
{
    // CP10 and CP11 both at 01 (privileged) or 11 (full access).
    const uint32_t cp10 = (cpacr_ >> 20) & 3U, cp11 = (cpacr_ >> 22) & 3U;
    return (cp10 == 1 || cp10 == 3) && cp10 == cp11;
}

// ---- SysTick ---------------------------------------------------------------------

uint64_t SystemControl::period() const { return (uint64_t{rvr_} + 1) * ((csr_ & CSR_CLKSOURCE) != 0 ? 1 : 8); }

void SystemControl::advanceTo(uint64_t cycle)
{
    if (nextWrap_ > cycle) return;
    countFlag_ = true;
    if ((csr_ & CSR_TICKINT) != 0) pend(exception::sysTick);
    if (rvr_ == 0) {  // a reload of 0 stops the counter at 0
        nextWrap_ = UINT64_MAX;
        heldValue_ = 0;
        return;
    }
    const uint64_t p = period();
    nextWrap_ += ((cycle - nextWrap_) / p + 1) * p;
}

uint32_t SystemControl::readSysTickCsr()
{
    advanceTo(time_.cycles());
    const uint32_t value = csr_ | (countFlag_ ? CSR_COUNTFLAG : 0U);
    countFlag_ = false;
    return value;
}

void SystemControl::writeSysTick(uint32_t offset, uint32_t value)
{
    const uint64_t now = time_.cycles();
    advanceTo(now);
    const uint64_t divider = (csr_ & CSR_CLKSOURCE) != 0 ? 1 : 8;
    switch (offset) {
    case 0x10: {
        const bool wasOn = (csr_ & CSR_ENABLE) != 0;
        if (wasOn) heldValue_ = static_cast<uint32_t>(peek(0x18));
        csr_ = value & (CSR_ENABLE | CSR_TICKINT | CSR_CLKSOURCE);
        const uint64_t newDivider = (csr_ & CSR_CLKSOURCE) != 0 ? 1 : 8;
        if ((csr_ & CSR_ENABLE) == 0) {
            nextWrap_ = UINT64_MAX;
        } else if (!wasOn || newDivider != divider) {
            // From 0 the counter first loads the reload value, then counts it down.
            nextWrap_ = now + (heldValue_ == 0 ? period() : uint64_t{heldValue_} * newDivider);
        }
        break;
    }
    case 0x14: rvr_ = value & 0x00FFFFFFU; break;
    case 0x18:  // any write clears the counter and COUNTFLAG
        countFlag_ = false;
        heldValue_ = 0;
        if ((csr_ & CSR_ENABLE) != 0) nextWrap_ = now + period();
        break;
    default: unmodelled();
    }
}

// ---- exceptions ---------------------------------------------------------------------

int SystemControl::priority(int number) const
{
    switch (number) {
    case 1: return -3;
    case exception::nmi: return -2;
    case exception::hardFault: return -1;
    default: break;
    }
    if (number < exception::firstInterrupt) return shpr_[static_cast<size_t>(number - 4)];
    return ipr_[static_cast<size_t>(number - exception::firstInterrupt)];
}

int SystemControl::groupPriority(int priority) const
{
    if (priority < 0) return priority;
    const int subBits = static_cast<int>(priorityGroup()) + 1;
    return priority & ~((1 << subBits) - 1);
}

bool SystemControl::enabled(int number) const
{
    switch (number) {
    case exception::memManage: return (shcsr_ >> 16) & 1U;
    case exception::busFault: return (shcsr_ >> 17) & 1U;
    case exception::usageFault: return (shcsr_ >> 18) & 1U;
    default: break;
    }
    if (number < exception::firstInterrupt) return true;
    const int irq = number - exception::firstInterrupt;
    return (iser_[static_cast<size_t>(irq / 32)] >> (irq % 32)) & 1U;
}

std::optional<int> SystemControl::nextPending() const
{
    if (pending_.none()) return std::nullopt;
    std::optional<int> best;
    for (int n = firstSet(pending_, 1); n >= 0; n = firstSet(pending_, n + 1)) {
        if (!enabled(n)) continue;
        if (!best || priority(n) < priority(*best)) best = n;
    }
    return best;
}

int SystemControl::executionPriority(bool primask, uint32_t basepri, bool faultmask) const
{
    int level = 256;
    for (int n : active_) level = std::min(level, groupPriority(priority(n)));
    if ((basepri & PRIORITY_BITS_MASK) != 0)
        level = std::min(level, groupPriority(static_cast<int>(basepri & PRIORITY_BITS_MASK)));
    if (primask) level = std::min(level, 0);
    if (faultmask) level = std::min(level, -1);
    return level;
}

void SystemControl::activate(int number)
{
    pending_.reset(static_cast<size_t>(number));
    active_.push_back(number);
}

void SystemControl::deactivate(int number)
{
    const auto it = std::find(active_.rbegin(), active_.rend(), number);
    if (it != active_.rend()) active_.erase(std::next(it).base());
}

void SystemControl::recordFault(uint32_t cfsrBits, bool forcedHardFault, uint32_t hfsrBits,
                                std::optional<uint32_t> faultAddress)
{
    cfsr_ |= cfsrBits;
    hfsr_ |= hfsrBits;
    if (forcedHardFault) hfsr_ |= HFSR_FORCED;
    if (faultAddress && (cfsrBits & CFSR_MMARVALID) != 0) mmfar_ = *faultAddress;
    if (faultAddress && (cfsrBits & CFSR_BFARVALID) != 0) bfar_ = *faultAddress;
}

uint32_t SystemControl::icsr() const
{
    uint32_t value = 0;
    if (pending_.test(exception::nmi)) value |= ICSR_NMIPENDSET;
    if (pending_.test(exception::pendSv)) value |= ICSR_PENDSVSET;
    if (pending_.test(exception::sysTick)) value |= ICSR_PENDSTSET;
    if (firstSet(pending_, exception::firstInterrupt) >= 0) value |= ICSR_ISRPENDING;
    if (const std::optional<int> next = nextPending()) value |= static_cast<uint32_t>(*next) << 12;
    if (active_.size() <= 1) value |= ICSR_RETTOBASE;
    if (!active_.empty()) value |= static_cast<uint32_t>(active_.back());
    return value;
}

// ---- registers ----------------------------------------------------------------------

uint32_t SystemControl::peek(uint32_t offset) const
{
    if (offset >= 0x100 && offset < 0x10C) return iser_[(offset - 0x100) / 4];
    if (offset >= 0x180 && offset < 0x18C) return iser_[(offset - 0x180) / 4];
    if ((offset >= 0x200 && offset < 0x20C) || (offset >= 0x280 && offset < 0x28C)) {
        uint32_t value = 0;
        for (int bit = 0; bit < 32; ++bit) {
            const int n = exception::firstInterrupt + static_cast<int>((offset & 0x7FU) * 8) + bit;
            if (n < exception::count && pending_.test(static_cast<size_t>(n))) value |= 1U << bit;
        }
        return value;
    }
    if (offset >= 0x400 && offset < 0x400 + exception::interrupts) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4 && offset - 0x400 + i < exception::interrupts; ++i)
            value |= uint32_t{ipr_[offset - 0x400 + i]} << (8 * i);
        return value;
    }
    if (offset >= 0xD18 && offset < 0xD24) {
        const size_t i = offset - 0xD18;
        return uint32_t{shpr_[i]} | uint32_t{shpr_[i + 1]} << 8 | uint32_t{shpr_[i + 2]} << 16 |
               uint32_t{shpr_[i + 3]} << 24;
    }
    switch (offset) {
    case 0x004: return 2;  // up to 96 interrupt lines
    case 0x008: return actlr_;
    case 0x010: return csr_ | (countFlag_ ? CSR_COUNTFLAG : 0U);
    case 0x014: return rvr_;
    case 0x018: {
        if (nextWrap_ == UINT64_MAX) return heldValue_;
        const uint64_t divider = (csr_ & CSR_CLKSOURCE) != 0 ? 1 : 8;
        const uint64_t left = nextWrap_ > time_.cycles() ? (nextWrap_ - time_.cycles() + divider - 1) / divider : 0;
        return static_cast<uint32_t>(std::min<uint64_t>(left, rvr_));
    }
    case 0xD00: return CPUID_CORTEX_M4_R0P1;
    case 0xD04: return icsr();
    case 0xD08: return vtor_;
    case 0xD0C: return AIRCR_KEYSTAT << 16 | (aircr_ & 0x700U);
    case 0xD10: return scr_;
    case 0xD14: return ccr_;
    case 0xD24: return shcsr_;
    case 0xD28: return cfsr_;
    case 0xD2C: return hfsr_;
    case 0xD34: return mmfar_;
    case 0xD38: return bfar_;
    case cpacrOffset: return cpacr_;
    case 0xF34: return fpccr_;
    case 0xF38: return fpcar_;
    case 0xF3C: return fpdscr_;
    default: unmodelled();
    }
}

uint32_t SystemControl::read(uint32_t offset)
{
    if (offset == 0x10) return readSysTickCsr();
    advanceTo(time_.cycles());
    return peek(offset);
}

void SystemControl::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    const uint32_t v = value & byteMask;
    if (offset >= 0x010 && offset <= 0x018) {
        writeSysTick(offset, merge(peek(offset), value, byteMask));
        return;
    }
    if (offset >= 0x100 && offset < 0x10C) {
        if ((v & ~iser_[(offset - 0x100) / 4]) != 0)
            throw RegisterFault("interrupt enabled in the NVIC, but no modelled peripheral raises interrupts");
        return;
    }
    if (offset >= 0x180 && offset < 0x18C) {
        iser_[(offset - 0x180) / 4] &= ~v;
        return;
    }
    if ((offset >= 0x200 && offset < 0x20C) || (offset >= 0x280 && offset < 0x28C)) {
        const bool set = offset < 0x280;
        const uint32_t first = exception::firstInterrupt + ((offset & 0x7FU) * 8);
        for (uint32_t bit = 0; bit < 32; ++bit) {
            const uint32_t n = first + bit;
            if (((v >> bit) & 1U) == 0 || n >= exception::count) continue;
            pending_.set(n, set);
        }
        return;
    }
    if (offset >= 0x400 && offset < 0x400 + exception::interrupts) {
        for (uint32_t i = 0; i < 4 && offset - 0x400 + i < exception::interrupts; ++i)
            if (((byteMask >> (8 * i)) & 0xFFU) != 0)
                ipr_[offset - 0x400 + i] = static_cast<uint8_t>((value >> (8 * i)) & PRIORITY_BITS_MASK);
        return;
    }
    if (offset >= 0xD18 && offset < 0xD24) {
        for (uint32_t i = 0; i < 4; ++i)
            if (((byteMask >> (8 * i)) & 0xFFU) != 0)
                shpr_[offset - 0xD18 + i] = static_cast<uint8_t>((value >> (8 * i)) & PRIORITY_BITS_MASK);
        return;
    }
    switch (offset) {
    case 0x008: actlr_ = merge(actlr_, value, byteMask) & 0x307U; return;
    case 0xD04:
        if ((v & ICSR_NMIPENDSET) != 0) pend(exception::nmi);
        if ((v & ICSR_PENDSVSET) != 0) pend(exception::pendSv);
        if ((v & ICSR_PENDSVCLR) != 0) pending_.reset(exception::pendSv);
        if ((v & ICSR_PENDSTSET) != 0) pend(exception::sysTick);
        if ((v & ICSR_PENDSTCLR) != 0) pending_.reset(exception::sysTick);
        return;
    case 0xD08: vtor_ = merge(vtor_, value, byteMask) & 0xFFFFFE00U; return;
    case 0xD0C:
        if ((byteMask >> 16) != 0xFFFFU || (value >> 16) != AIRCR_KEY) return;  // without the key, ignored
        if ((value & AIRCR_SYSRESETREQ) != 0)
            throw RegisterFault("system reset request (AIRCR.SYSRESETREQ) is not modelled");
        aircr_ = value & 0x700U;
        return;
    case 0xD10: {
        const uint32_t scr = merge(scr_, value, byteMask) & SCR_WRITABLE;
        if ((scr & SCR_SLEEPONEXIT) != 0) throw RegisterFault("sleep-on-exit is not modelled");
        scr_ = scr;
        return;
    }
    case 0xD14: {
        const uint32_t ccr = merge(ccr_, value, byteMask) & CCR_WRITABLE;
        if ((ccr & (CCR_UNALIGN_TRP | CCR_DIV_0_TRP | CCR_NONBASETHRDENA)) != 0)
            throw RegisterFault("unaligned and divide-by-zero traps and NONBASETHRDENA are not modelled");
        ccr_ = ccr;
        return;
    }
    case 0xD24: shcsr_ = (shcsr_ & ~SHCSR_ENABLES) | (merge(shcsr_, value, byteMask) & SHCSR_ENABLES); return;
    case 0xD28: cfsr_ &= ~v; return;
    case 0xD2C: hfsr_ &= ~v; return;
    case 0xD34: mmfar_ = merge(mmfar_, value, byteMask); return;
    case 0xD38: bfar_ = merge(bfar_, value, byteMask); return;
    case cpacrOffset: cpacr_ = merge(cpacr_, value, byteMask) & 0x00F00000U; return;
    case 0xF00: {
        const uint32_t irq = v & 0x1FFU;
        if (irq < exception::interrupts) pend(exception::firstInterrupt + static_cast<int>(irq));
        return;
    }
    case 0xF34: {
        const uint32_t fpccr = merge(fpccr_, value, byteMask);
        if ((fpccr & FPCCR_ASPEN) == 0)
            throw RegisterFault("FPCCR.ASPEN cleared: the core sets CONTROL.FPCA on its own here");
        fpccr_ = fpccr & (FPCCR_ASPEN | FPCCR_LSPEN | 0x1FBU);
        return;
    }
    case 0xF38: fpcar_ = merge(fpcar_, value, byteMask) & ~7U; return;
    case 0xF3C: fpdscr_ = merge(fpdscr_, value, byteMask) & 0x07C00000U; return;
    default: unmodelled();
    }
}

}  // namespace emu
