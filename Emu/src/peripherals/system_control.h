// The Cortex-M4 system control space (generic user guide, chapter 4): SysTick, the
// NVIC's enable, pending and priority registers, the system control block (ICSR,
// VTOR, AIRCR, SCR, CCR, the system handler priorities and enables, fault status,
// CPACR) and the FPU's context control. It also keeps the exception state the core
// acts on: which exceptions are pending and active and at what priority. The chip
// implements 4 priority bits and 82 interrupts. The core's own: the machine maps and
// resets it with the chip's table, and keeps the SysTick's time and the exceptions
// itself.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <span>
#include <vector>

#include "emu/peripheral.h"
#include "stm32f405_register_map.h"

namespace emu {

namespace exception {
constexpr int nmi = 2, hardFault = 3, memManage = 4, busFault = 5, usageFault = 6, svCall = 11, debugMonitor = 12,
              pendSv = 14, sysTick = 15, firstInterrupt = 16;
constexpr int interrupts = 82;
constexpr int count = firstInterrupt + interrupts;
}  // namespace exception

class SystemControl : public Peripheral {
public:
    static constexpr uint32_t base = SCS_BASE;
    static constexpr uint32_t size = SCS_SIZE;
    // Offsets within the space of the registers the machine reads on its own.
    static constexpr uint32_t scbOffset = SCB_BASE - SCS_BASE;
    static constexpr uint32_t cpacrOffset = scbOffset + SCB_CPACR_OFFSET;
    static constexpr uint32_t cfsrOffset = scbOffset + SCB_CFSR_OFFSET, hfsrOffset = scbOffset + SCB_HFSR_OFFSET;
    static constexpr uint32_t mmfarOffset = scbOffset + SCB_MMFAR_OFFSET, bfarOffset = scbOffset + SCB_BFAR_OFFSET;

    explicit SystemControl(const CoreTime& time) : time_(time) { reset(); }
    const char* name() const override { return "system control space"; }
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override;

    // SysTick: wraps up to the cycle set COUNTFLAG and pend the exception.
    void advanceSysTick(uint64_t cycle)
    {
        if (cycle >= nextWrap_) wrapSysTick(cycle);
    }
    uint64_t nextWrapCycle() const { return nextWrap_; }

    uint32_t vtor() const { return vtor_; }
    uint32_t cpacr() const { return cpacr_; }
    bool fpuEnabled() const;
    uint32_t priorityGroup() const { return (aircr_ & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos; }

    // Exception state. With SCR.SEVONPEND, an exception entering the pending state is
    // a wake-up event for WFE.
    void pend(int number)
    {
        if (!pending_.test(static_cast<size_t>(number)) && (scr_ & SCB_SCR_SEVONPEND) != 0) event_ = true;
        pending_.set(static_cast<size_t>(number));
    }
    // A level-sensitive interrupt line: while it is high, the interrupt is pending again
    // as soon as ICPR clears it.
    void setLine(int irq, bool high)
    {
        lines_.set(static_cast<size_t>(irq), high);
        if (high) pend(exception::firstInterrupt + irq);
    }
    // The lines of `irqs` at once: bit i of `levels` for irqs[i].
    void setLines(std::span<const int> irqs, uint32_t levels)
    {
        for (size_t i = 0; i < irqs.size(); ++i) setLine(irqs[i], ((levels >> i) & 1U) != 0);
    }
    // The event register of WFE and SEV: set by an event, cleared by the WFE it wakes.
    void signalEvent() { event_ = true; }
    bool takeEvent()
    {
        const bool was = event_;
        event_ = false;
        return was;
    }
    bool eventSet() const { return event_; }
    // Whether the exception may be taken at all (fault and interrupt enables).
    bool enabled(int number) const;
    // Priority as configured (8-bit field), or -3..-1 for reset, NMI and HardFault.
    int priority(int number) const;
    // The part of a priority that decides pre-emption under PRIGROUP.
    int groupPriority(int priority) const;
    // The pending, enabled exception that would be taken next.
    std::optional<int> nextPending() const;
    // Priority the core runs at with the masks as given (256: thread, nothing active).
    int executionPriority(bool primask, uint32_t basepri, bool faultmask) const;
    void activate(int number);
    void deactivate(int number);
    const std::vector<int>& active() const { return active_; }
    // Fault status as the core reports a fault; the address goes to MMFAR or BFAR when
    // the CFSR bits mark it valid there.
    void recordFault(uint32_t cfsrBits, bool forcedHardFault, uint32_t hfsrBits = 0,
                     std::optional<uint32_t> faultAddress = std::nullopt);

private:
    uint32_t icsr() const;
    uint32_t readSysTickCsr();
    void writeSysTick(uint32_t offset, uint32_t value);
    uint64_t period() const;
    void wrapSysTick(uint64_t cycle);

    const CoreTime& time_;
    // SysTick
    uint32_t csr_ = 0, rvr_ = 0;
    bool countFlag_ = false;
    uint32_t heldValue_ = 0;          // counter value while disabled
    uint64_t nextWrap_ = UINT64_MAX;  // cycle of the next 1 -> 0 step of the counter
    // NVIC
    std::array<uint32_t, 3> iser_{};
    std::array<uint8_t, exception::interrupts> ipr_{};
    // SCB
    uint32_t actlr_ = 0, vtor_ = 0, aircr_ = 0, scr_ = 0, ccr_ = 0, shcsr_ = 0, cfsr_ = 0, hfsr_ = 0;
    uint32_t mmfar_ = 0, bfar_ = 0, cpacr_ = 0;
    std::array<uint8_t, 12> shpr_{};
    uint32_t fpccr_ = 0, fpcar_ = 0, fpdscr_ = 0;
    // exceptions
    std::bitset<exception::count> pending_;
    std::vector<int> active_;
    std::bitset<exception::interrupts> lines_;  // interrupt lines held high by the peripherals
    std::bitset<exception::count> enabled_;     // enabled(n) for every exception, kept with the enables
    void refreshEnabled();
    bool event_ = false;
};

}  // namespace emu
