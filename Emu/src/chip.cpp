#include "chip.h"

#include "peripherals/system_control.h"

namespace emu {

void Chip::Row::clockOff() const
{
    throw RegisterFault(std::string(model->name()) + " accessed while its clock is off (" + at.gate.text() + ")");
}

void Chip::clockedBy(Rcc& rcc)
{
    rcc_ = &rcc;
    rcc.onResetPulse([this](uint32_t resetOffset, uint32_t bits) { resetPulsed(resetOffset, bits); });
}

Chip::Row& Chip::placeRow(Peripheral& model, Placement at)
{
    const std::string name = model.name();
    if (at.size == 0 || uint64_t{at.base} + at.size > uint64_t{UINT32_MAX} + 1)
        throw Error(name + "'s row has no room at " + hex(at.base));
    for (const Row& row : rows_) {
        if (at.base < uint64_t{row.at.base} + row.at.size && row.at.base < uint64_t{at.base} + at.size)
            throw Error(name + " at " + hex(at.base) + " overlaps " + row.model->name() + " at " + hex(row.at.base));
        for (const int irq : at.irqs)
            for (const int taken : row.at.irqs)
                if (irq == taken)
                    throw Error("IRQ " + std::to_string(irq) + " is driven by " + row.model->name() + " and " + name +
                                ": a shared line is not modelled");
    }
    for (const int irq : at.irqs)
        if (irq < 0 || irq >= exception::interrupts)
            throw Error(name + "'s row wires IRQ " + std::to_string(irq) + ", which the NVIC does not have");
    const uint32_t* enable = nullptr;
    if (at.gate.bus != nullptr) {
        if (rcc_ == nullptr) throw Error(name + " is gated before RCC is placed");
        enable = rcc_->enableRegister(at.gate);
        if (enable == nullptr) throw Error(name + "'s gate names no enable register of RCC");
    }
    model.chipChanges_ = &changes_;
    return rows_.emplace_back(Row{&model, std::move(at), enable});
}

Chip::Row* Chip::rowAt(uint32_t address)
{
    for (Row& row : rows_)
        if (row.holds(address)) return &row;
    return nullptr;
}

void Chip::reset()
{
    for (Row& row : rows_) {
        row.model->reset();
        row.linesAtChange = NOT_PASSED;
    }
    linesPassedAt_ = NOT_PASSED;
}

void Chip::resetPulsed(uint32_t resetOffset, uint32_t bits)
{
    for (Row& row : rows_) {
        if (row.at.gate.bus == nullptr || row.at.gate.resetOffset != resetOffset || (row.at.gate.bit & bits) == 0)
            continue;
        row.model->reset();
        row.linesAtChange = NOT_PASSED;
        linesPassedAt_ = NOT_PASSED;
    }
}

}  // namespace emu
