#include "fault_model.h"

#include <cstdio>

#include "emu/error.h"
#include "system_control.h"

namespace emu::fault {

namespace {

struct Flag {
    uint32_t bit;
    const char* name;
};

constexpr Flag CFSR_NAMES[] = {
    {CFSR_IACCVIOL, "IACCVIOL"},   {CFSR_DACCVIOL, "DACCVIOL"},
    {1U << 3, "MUNSTKERR"},        {1U << 4, "MSTKERR"},
    {1U << 5, "MLSPERR"},          {CFSR_MMARVALID, "MMARVALID"},
    {CFSR_IBUSERR, "IBUSERR"},     {CFSR_PRECISERR, "PRECISERR"},
    {1U << 10, "IMPRECISERR"},     {1U << 11, "UNSTKERR"},
    {1U << 12, "STKERR"},          {1U << 13, "LSPERR"},
    {CFSR_BFARVALID, "BFARVALID"}, {CFSR_UNDEFINSTR, "UNDEFINSTR"},
    {CFSR_INVSTATE, "INVSTATE"},   {CFSR_INVPC, "INVPC"},
    {CFSR_NOCP, "NOCP"},           {CFSR_UNALIGNED, "UNALIGNED"},
    {CFSR_DIVBYZERO, "DIVBYZERO"},
};

constexpr Flag HFSR_NAMES[] = {{HFSR_VECTTBL, "VECTTBL"}, {HFSR_FORCED, "FORCED"}, {HFSR_DEBUGEVT, "DEBUGEVT"}};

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
    if ((s.cfsr & CFSR_MMARVALID) != 0) text += "  MMFAR " + hex(s.mmfar);
    if ((s.cfsr & CFSR_BFARVALID) != 0) text += "  BFAR " + hex(s.bfar);
    return text;
}

}  // namespace emu::fault
