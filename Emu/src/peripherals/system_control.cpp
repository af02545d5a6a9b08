#include "peripherals/system_control.h"

#include <algorithm>
#include <bit>

namespace emu {

namespace {
// The blocks of the space, by their offset in it.
constexpr uint32_t SYSTICK_BLOCK = SysTick_BASE - SCS_BASE, NVIC_BLOCK = NVIC_BASE - SCS_BASE;
constexpr uint32_t SCB_BLOCK = SystemControl::scbOffset, FPU_BLOCK = FPU_BASE - SCS_BASE;

constexpr uint32_t SYST_CSR = SYSTICK_BLOCK + SysTick_CTRL_OFFSET, SYST_RVR = SYSTICK_BLOCK + SysTick_LOAD_OFFSET;
constexpr uint32_t SYST_CVR = SYSTICK_BLOCK + SysTick_VAL_OFFSET;
// The NVIC's bit arrays hold this chip's 82 interrupts in 3 words each.
constexpr uint32_t NVIC_WORDS = (exception::interrupts + 31) / 32;
constexpr uint32_t ISER = NVIC_BLOCK + NVIC_ISER_OFFSET, ICER = NVIC_BLOCK + NVIC_ICER_OFFSET;
constexpr uint32_t ISPR = NVIC_BLOCK + NVIC_ISPR_OFFSET, ICPR = NVIC_BLOCK + NVIC_ICPR_OFFSET;
constexpr uint32_t IPR = NVIC_BLOCK + NVIC_IPR_OFFSET, STIR = NVIC_BLOCK + NVIC_STIR_OFFSET;
constexpr uint32_t SHPR = SCB_BLOCK + SCB_SHPR_OFFSET, SHPR_BYTES = 12;  // system handlers 4..15

constexpr uint32_t ICTR_UP_TO_96_LINES = 2;  // INTLINESNUM: 32 x (2 + 1) interrupt lines
constexpr uint32_t ACTLR_WRITABLE = 0x307U;  // DISMCYCINT, DISDEFWBUF, DISFOLD, DISFPCA, DISOOFP
constexpr uint32_t SCR_WRITABLE = SCB_SCR_SLEEPONEXIT | SCB_SCR_SLEEPDEEP | SCB_SCR_SEVONPEND;
constexpr uint32_t CCR_WRITABLE = SCB_CCR_NONBASETHRDENA | SCB_CCR_USERSETMPEND | SCB_CCR_UNALIGN_TRP |
                                  SCB_CCR_DIV_0_TRP | SCB_CCR_BFHFNMIGN | SCB_CCR_STKALIGN;
constexpr uint32_t SHCSR_ENABLES = SCB_SHCSR_MEMFAULTENA | SCB_SHCSR_BUSFAULTENA | SCB_SHCSR_USGFAULTENA;
constexpr uint32_t FPCCR_WRITABLE = FPU_FPCCR_ASPEN | FPU_FPCCR_LSPEN | 0x1FBU;  // and the lazy-state flags
constexpr uint32_t FPCAR_ADDRESS_Msk = ~7U;                                      // double-word aligned
constexpr uint32_t FPDSCR_WRITABLE = 0x07C00000U;                                // AHP, DN, FZ, RMode
constexpr uint32_t CPUID_CORTEX_M4_R0P1 = 0x410FC241U;
constexpr uint32_t PRIORITY_BITS_MASK = 0xF0U;      // 4 implemented bits
constexpr uint32_t CP_PRIVILEGED = 1, CP_FULL = 3;  // CPACR access field values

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
    ccr_ = SCB_CCR_STKALIGN;
    shpr_ = {};
    fpccr_ = FPU_FPCCR_ASPEN | FPU_FPCCR_LSPEN;
    fpcar_ = fpdscr_ = 0;
    pending_.reset();
    active_.clear();
    lines_.reset();
    event_ = false;
    refreshEnabled();
}

bool SystemControl::fpuEnabled() const
{
    // CP10 and CP11 both at 01 (privileged) or 11 (full access).
    const uint32_t cp10 = (cpacr_ >> SCB_CPACR_CP10_Pos) & 3U, cp11 = (cpacr_ >> SCB_CPACR_CP11_Pos) & 3U;
    return (cp10 == CP_PRIVILEGED || cp10 == CP_FULL) && cp10 == cp11;
}

// ---- SysTick ---------------------------------------------------------------------

// Without CLKSOURCE the counter runs on the external reference clock: HCLK / 8 on this chip.
constexpr uint64_t REFERENCE_CLOCK_DIVIDER = 8;

uint64_t SystemControl::period() const
{
    return (uint64_t{rvr_} + 1) * ((csr_ & SysTick_CTRL_CLKSOURCE) != 0 ? 1 : REFERENCE_CLOCK_DIVIDER);
}

void SystemControl::wrapSysTick(uint64_t cycle)
{
    countFlag_ = true;
    if ((csr_ & SysTick_CTRL_TICKINT) != 0) pend(exception::sysTick);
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
    advanceSysTick(time_.cycles());
    const uint32_t value = csr_ | (countFlag_ ? SysTick_CTRL_COUNTFLAG : 0U);
    countFlag_ = false;
    return value;
}

void SystemControl::writeSysTick(uint32_t offset, uint32_t value)
{
    const uint64_t now = time_.cycles();
    advanceSysTick(now);
    const uint64_t divider = (csr_ & SysTick_CTRL_CLKSOURCE) != 0 ? 1 : REFERENCE_CLOCK_DIVIDER;
    switch (offset) {
    case SYST_CSR: {
        const bool wasOn = (csr_ & SysTick_CTRL_ENABLE) != 0;
        if (wasOn) heldValue_ = static_cast<uint32_t>(peek(SYST_CVR));
        csr_ = value & (SysTick_CTRL_ENABLE | SysTick_CTRL_TICKINT | SysTick_CTRL_CLKSOURCE);
        const uint64_t newDivider = (csr_ & SysTick_CTRL_CLKSOURCE) != 0 ? 1 : REFERENCE_CLOCK_DIVIDER;
        if ((csr_ & SysTick_CTRL_ENABLE) == 0) {
            nextWrap_ = UINT64_MAX;
        } else if (!wasOn || newDivider != divider) {
            // From 0 the counter first loads the reload value, then counts it down.
            nextWrap_ = now + (heldValue_ == 0 ? period() : uint64_t{heldValue_} * newDivider);
        }
        break;
    }
    case SYST_RVR: rvr_ = value & SysTick_LOAD_Msk; break;
    case SYST_CVR:  // any write clears the counter and COUNTFLAG
        countFlag_ = false;
        heldValue_ = 0;
        if ((csr_ & SysTick_CTRL_ENABLE) != 0) nextWrap_ = now + period();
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
    if (number < exception::firstInterrupt) return shpr_[static_cast<size_t>(number - exception::memManage)];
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
    case exception::memManage: return (shcsr_ & SCB_SHCSR_MEMFAULTENA) != 0;
    case exception::busFault: return (shcsr_ & SCB_SHCSR_BUSFAULTENA) != 0;
    case exception::usageFault: return (shcsr_ & SCB_SHCSR_USGFAULTENA) != 0;
    default: break;
    }
    if (number < exception::firstInterrupt) return true;
    const int irq = number - exception::firstInterrupt;
    return (iser_[static_cast<size_t>(irq / 32)] >> (irq % 32)) & 1U;
}

void SystemControl::refreshEnabled()
{
    for (int n = 0; n < exception::count; ++n) enabled_.set(static_cast<size_t>(n), enabled(n));
}

std::optional<int> SystemControl::nextPending() const
{
    const std::bitset<exception::count> due = pending_ & enabled_;
    if (due.none()) return std::nullopt;
    std::optional<int> best;
    for (int n = firstSet(due, 1); n >= 0; n = firstSet(due, n + 1))
        if (!best || priority(n) < priority(*best)) best = n;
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
    // A level-sensitive line still high pends its interrupt again.
    const int irq = number - exception::firstInterrupt;
    if (irq >= 0 && lines_.test(static_cast<size_t>(irq))) pend(number);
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
    if (forcedHardFault) hfsr_ |= SCB_HFSR_FORCED;
    if (faultAddress && (cfsrBits & SCB_CFSR_MMARVALID) != 0) mmfar_ = *faultAddress;
    if (faultAddress && (cfsrBits & SCB_CFSR_BFARVALID) != 0) bfar_ = *faultAddress;
}

uint32_t SystemControl::icsr() const
{
    uint32_t value = 0;
    if (pending_.test(exception::nmi)) value |= SCB_ICSR_NMIPENDSET;
    if (pending_.test(exception::pendSv)) value |= SCB_ICSR_PENDSVSET;
    if (pending_.test(exception::sysTick)) value |= SCB_ICSR_PENDSTSET;
    if (firstSet(pending_, exception::firstInterrupt) >= 0) value |= SCB_ICSR_ISRPENDING;
    if (const std::optional<int> next = nextPending())
        value |= static_cast<uint32_t>(*next) << SCB_ICSR_VECTPENDING_Pos;
    if (active_.size() <= 1) value |= SCB_ICSR_RETTOBASE;
    if (!active_.empty()) value |= static_cast<uint32_t>(active_.back());
    return value;
}

// ---- registers ----------------------------------------------------------------------

namespace {
bool within(uint32_t offset, uint32_t first, uint32_t bytes) { return offset >= first && offset < first + bytes; }
constexpr uint32_t NVIC_BYTES = 4 * NVIC_WORDS;
}  // namespace

uint32_t SystemControl::peek(uint32_t offset) const
{
    if (within(offset, ISER, NVIC_BYTES)) return iser_[(offset - ISER) / 4];
    if (within(offset, ICER, NVIC_BYTES)) return iser_[(offset - ICER) / 4];
    if (within(offset, ISPR, NVIC_BYTES) || within(offset, ICPR, NVIC_BYTES)) {
        const uint32_t first = offset < ICPR ? ISPR : ICPR;
        uint32_t value = 0;
        for (int bit = 0; bit < 32; ++bit) {
            const int n = exception::firstInterrupt + static_cast<int>((offset - first) * 8) + bit;
            if (n < exception::count && pending_.test(static_cast<size_t>(n))) value |= 1U << bit;
        }
        return value;
    }
    if (within(offset, IPR, exception::interrupts)) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4 && offset - IPR + i < exception::interrupts; ++i)
            value |= uint32_t{ipr_[offset - IPR + i]} << (8 * i);
        return value;
    }
    if (within(offset, SHPR, SHPR_BYTES)) {
        const size_t i = offset - SHPR;
        return uint32_t{shpr_[i]} | uint32_t{shpr_[i + 1]} << 8 | uint32_t{shpr_[i + 2]} << 16 |
               uint32_t{shpr_[i + 3]} << 24;
    }
    switch (offset) {
    case SCS_ICTR_OFFSET: return ICTR_UP_TO_96_LINES;
    case SCS_ACTLR_OFFSET: return actlr_;
    case SYST_CSR: return csr_ | (countFlag_ ? SysTick_CTRL_COUNTFLAG : 0U);
    case SYST_RVR: return rvr_;
    case SYST_CVR: {
        if (nextWrap_ == UINT64_MAX) return heldValue_;
        const uint64_t divider = (csr_ & SysTick_CTRL_CLKSOURCE) != 0 ? 1 : REFERENCE_CLOCK_DIVIDER;
        const uint64_t left = nextWrap_ > time_.cycles() ? (nextWrap_ - time_.cycles() + divider - 1) / divider : 0;
        return static_cast<uint32_t>(std::min<uint64_t>(left, rvr_));
    }
    case SCB_BLOCK + SCB_CPUID_OFFSET: return CPUID_CORTEX_M4_R0P1;
    case SCB_BLOCK + SCB_ICSR_OFFSET: return icsr();
    case SCB_BLOCK + SCB_VTOR_OFFSET: return vtor_;
    case SCB_BLOCK + SCB_AIRCR_OFFSET: return SCB_AIRCR_VECTKEYSTAT | (aircr_ & SCB_AIRCR_PRIGROUP_Msk);
    case SCB_BLOCK + SCB_SCR_OFFSET: return scr_;
    case SCB_BLOCK + SCB_CCR_OFFSET: return ccr_;
    case SCB_BLOCK + SCB_SHCSR_OFFSET: return shcsr_;
    case cfsrOffset: return cfsr_;
    case hfsrOffset: return hfsr_;
    case mmfarOffset: return mmfar_;
    case bfarOffset: return bfar_;
    case cpacrOffset: return cpacr_;
    case FPU_BLOCK + FPU_FPCCR_OFFSET: return fpccr_;
    case FPU_BLOCK + FPU_FPCAR_OFFSET: return fpcar_;
    case FPU_BLOCK + FPU_FPDSCR_OFFSET: return fpdscr_;
    default: unmodelled();
    }
}

uint32_t SystemControl::read(uint32_t offset)
{
    if (offset == SYST_CSR) return readSysTickCsr();
    advanceSysTick(time_.cycles());
    return peek(offset);
}

void SystemControl::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    const uint32_t v = value & byteMask;
    if (offset >= SYST_CSR && offset <= SYST_CVR) {
        writeSysTick(offset, merge(peek(offset), value, byteMask));
        return;
    }
    if (within(offset, ISER, NVIC_BYTES)) {
        if ((v & ~iser_[(offset - ISER) / 4]) != 0)
            throw RegisterFault(
                "an interrupt enabled in the NVIC (ISER), but no modelled peripheral raises interrupts");
        return;
    }
    if (within(offset, ICER, NVIC_BYTES)) {
        iser_[(offset - ICER) / 4] &= ~v;
        refreshEnabled();
        return;
    }
    if (within(offset, ISPR, NVIC_BYTES) || within(offset, ICPR, NVIC_BYTES)) {
        const bool set = offset < ICPR;
        const uint32_t first = exception::firstInterrupt + (offset - (set ? ISPR : ICPR)) * 8;
        for (uint32_t bits = v; bits != 0; bits &= bits - 1) {
            const uint32_t n = first + static_cast<uint32_t>(std::countr_zero(bits));
            if (n >= exception::count) break;
            if (!set) pending_.reset(n);
            if (set || lines_.test(n - exception::firstInterrupt)) pend(static_cast<int>(n));
        }
        return;
    }
    if (within(offset, IPR, exception::interrupts)) {
        for (uint32_t i = 0; i < 4 && offset - IPR + i < exception::interrupts; ++i)
            if (((byteMask >> (8 * i)) & 0xFFU) != 0)
                ipr_[offset - IPR + i] = static_cast<uint8_t>((value >> (8 * i)) & PRIORITY_BITS_MASK);
        return;
    }
    if (within(offset, SHPR, SHPR_BYTES)) {
        for (uint32_t i = 0; i < 4; ++i)
            if (((byteMask >> (8 * i)) & 0xFFU) != 0)
                shpr_[offset - SHPR + i] = static_cast<uint8_t>((value >> (8 * i)) & PRIORITY_BITS_MASK);
        return;
    }
    switch (offset) {
    case SCS_ACTLR_OFFSET: actlr_ = merge(actlr_, value, byteMask) & ACTLR_WRITABLE; return;
    case SCB_BLOCK + SCB_ICSR_OFFSET:
        if ((v & SCB_ICSR_NMIPENDSET) != 0) pend(exception::nmi);
        if ((v & SCB_ICSR_PENDSVSET) != 0) pend(exception::pendSv);
        if ((v & SCB_ICSR_PENDSVCLR) != 0) pending_.reset(exception::pendSv);
        if ((v & SCB_ICSR_PENDSTSET) != 0) pend(exception::sysTick);
        if ((v & SCB_ICSR_PENDSTCLR) != 0) pending_.reset(exception::sysTick);
        return;
    case SCB_BLOCK + SCB_VTOR_OFFSET: vtor_ = merge(vtor_, value, byteMask) & SCB_VTOR_TBLOFF_Msk; return;
    case SCB_BLOCK + SCB_AIRCR_OFFSET:
        // Without the key in the upper half, written whole, the write is ignored.
        if ((byteMask & SCB_AIRCR_VECTKEY_Msk) != SCB_AIRCR_VECTKEY_Msk ||
            (value & SCB_AIRCR_VECTKEY_Msk) != SCB_AIRCR_VECTKEY)
            return;
        if ((value & SCB_AIRCR_SYSRESETREQ) != 0)
            throw RegisterFault("system reset request (AIRCR.SYSRESETREQ) is not modelled");
        aircr_ = value & SCB_AIRCR_PRIGROUP_Msk;
        return;
    case SCB_BLOCK + SCB_SCR_OFFSET: {
        const uint32_t scr = merge(scr_, value, byteMask) & SCR_WRITABLE;
        if ((scr & SCB_SCR_SLEEPONEXIT) != 0) throw RegisterFault("sleep-on-exit is not modelled");
        scr_ = scr;
        return;
    }
    case SCB_BLOCK + SCB_CCR_OFFSET: {
        const uint32_t ccr = merge(ccr_, value, byteMask) & CCR_WRITABLE;
        if ((ccr & (SCB_CCR_UNALIGN_TRP | SCB_CCR_DIV_0_TRP | SCB_CCR_NONBASETHRDENA)) != 0)
            throw RegisterFault("unaligned and divide-by-zero traps and NONBASETHRDENA are not modelled");
        ccr_ = ccr;
        return;
    }
    case SCB_BLOCK + SCB_SHCSR_OFFSET:
        shcsr_ = (shcsr_ & ~SHCSR_ENABLES) | (merge(shcsr_, value, byteMask) & SHCSR_ENABLES);
        refreshEnabled();
        return;
    case cfsrOffset: cfsr_ &= ~v; return;  // write 1 to clear
    case hfsrOffset: hfsr_ &= ~v; return;
    case mmfarOffset: mmfar_ = merge(mmfar_, value, byteMask); return;
    case bfarOffset: bfar_ = merge(bfar_, value, byteMask); return;
    case cpacrOffset: cpacr_ = merge(cpacr_, value, byteMask) & SCB_CPACR_CP10_CP11_Msk; return;
    case STIR: {
        const uint32_t irq = v & NVIC_STIR_INTID_Msk;
        if (irq < exception::interrupts) pend(exception::firstInterrupt + static_cast<int>(irq));
        return;
    }
    case FPU_BLOCK + FPU_FPCCR_OFFSET: {
        const uint32_t fpccr = merge(fpccr_, value, byteMask);
        if ((fpccr & FPU_FPCCR_ASPEN) == 0)
            throw RegisterFault("FPCCR.ASPEN cleared: the core sets CONTROL.FPCA on its own here");
        fpccr_ = fpccr & FPCCR_WRITABLE;
        return;
    }
    case FPU_BLOCK + FPU_FPCAR_OFFSET: fpcar_ = merge(fpcar_, value, byteMask) & FPCAR_ADDRESS_Msk; return;
    case FPU_BLOCK + FPU_FPDSCR_OFFSET: fpdscr_ = merge(fpdscr_, value, byteMask) & FPDSCR_WRITABLE; return;
    default: unmodelled();
    }
}

}  // namespace emu
