#include "fault_model.h"

#include <cstdio>

#include "emu/error.h"
#include "peripherals/system_control.h"

namespace emu::fault {

namespace {

struct Flag {
    uint32_t bit;
    const char* name;
};

constexpr Flag CFSR_NAMES[] = {
    {SCB_CFSR_IACCVIOL, "IACCVIOL"},
    {SCB_CFSR_DACCVIOL, "DACCVIOL"},
    {SCB_CFSR_MUNSTKERR, "MUNSTKERR"},
    {SCB_CFSR_MSTKERR, "MSTKERR"},
    {SCB_CFSR_MLSPERR, "MLSPERR"},
    {SCB_CFSR_MMARVALID, "MMARVALID"},
    {SCB_CFSR_IBUSERR, "IBUSERR"},
    {SCB_CFSR_PRECISERR, "PRECISERR"},
    {SCB_CFSR_IMPRECISERR, "IMPRECISERR"},
    {SCB_CFSR_UNSTKERR, "UNSTKERR"},
    {SCB_CFSR_STKERR, "STKERR"},
    {SCB_CFSR_LSPERR, "LSPERR"},
    {SCB_CFSR_BFARVALID, "BFARVALID"},
    {SCB_CFSR_UNDEFINSTR, "UNDEFINSTR"},
    {SCB_CFSR_INVSTATE, "INVSTATE"},
    {SCB_CFSR_INVPC, "INVPC"},
    {SCB_CFSR_NOCP, "NOCP"},
    {SCB_CFSR_UNALIGNED, "UNALIGNED"},
    {SCB_CFSR_DIVBYZERO, "DIVBYZERO"},
};

constexpr Flag HFSR_NAMES[] = {
    {SCB_HFSR_VECTTBL, "VECTTBL"}, {SCB_HFSR_FORCED, "FORCED"}, {SCB_HFSR_DEBUGEVT, "DEBUGEVT"}};

template <size_t N>
std::string flags(uint32_t value, const Flag (&names)[N])
{
    std::string text;
    for (const Flag& f : names) {
        if ((value & f.bit) == 0) continue;
        if (!text.empty()) text += ' ';
        text += f.name;
    }
    return text.empty() ? "none" : text;
}

std::string column(const char* name, uint32_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%-4s %s", name, hex(value).c_str());
    return text;
}

}  // namespace

const char* exceptionName(int number)
{
    switch (number) {
    case exception::hardFault: return "HardFault";
    case exception::memManage: return "MemManage";
    case exception::busFault: return "BusFault";
    case exception::usageFault: return "UsageFault";
    default: return "exception";
    }
}

std::string cfsrFlags(uint32_t cfsr) { return flags(cfsr, CFSR_NAMES); }
std::string hfsrFlags(uint32_t hfsr) { return flags(hfsr, HFSR_NAMES); }

std::string describe(const Report& r)
{
    std::string text = std::string(exceptionName(r.exception)) + " at " + r.faultingInstruction + ": " + r.outcome;
    if (r.interruptsMasked) text += " (interrupts masked)";
    if (r.frame) {
        static constexpr const char* names[8] = {"r0", "r1", "r2", "r3", "r12", "lr", "pc", "xpsr"};
        text += "\n  stacked at " + hex(r.frame->address) + ":";
        for (size_t i = 0; i < 8; ++i)
            text += (i == 4 ? "\n    " : i == 0 ? "\n    " : "  ") + column(names[i], r.frame->words[i]);
    }
    const StatusRegisters& s = r.status;
    text += "\n  CFSR " + hex(s.cfsr) + " (" + cfsrFlags(s.cfsr) + ")  HFSR " + hex(s.hfsr) + " (" + hfsrFlags(s.hfsr) +
            ")";
    if ((s.cfsr & SCB_CFSR_MMARVALID) != 0) text += "  MMFAR " + hex(s.mmfar);
    if ((s.cfsr & SCB_CFSR_BFARVALID) != 0) text += "  BFAR " + hex(s.bfar);
    return text;
}

}  // namespace emu::fault
