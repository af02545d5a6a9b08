// The chip's peripherals built from their table on a board of their own, with no
// core: a test reads and writes their registers as the core's bus would (through the
// rows, clock gates included), lets time pass, and sees the interrupt lines the
// machine would pass on to the NVIC.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "chip.h"
#include "peripherals/system_control.h"
#include "sim/board.h"

namespace emu_test {

class ChipBench {
public:
    ChipBench() { emu::addPeripherals(chip, {board, time}); }

    uint32_t read(uint32_t address)
    {
        const uint32_t value = row(address).read(offset(address));
        passLines();
        return value;
    }
    void write(uint32_t address, uint32_t value)
    {
        row(address).write(offset(address), value, 0xFFFFFFFFU);
        passLines();
    }
    // Sets the bits of `mask` in the register, the rest as it reads.
    void set(uint32_t address, uint32_t mask) { write(address, read(address) | mask); }
    void clear(uint32_t address, uint32_t mask) { write(address, read(address) & ~mask); }
    uint32_t peek(uint32_t address) { return row(address).model->peek(offset(address)); }
    // The message of the fault the access raises; empty when it raises none.
    std::string readFault(uint32_t address)
    {
        try {
            read(address);
        } catch (const emu::RegisterFault& e) {
            return e.what();
        }
        return {};
    }

    // Time passes as it does for the core: the models brought up to it, their lines passed on.
    void run(uint64_t cycles)
    {
        time.advance(cycles);
        board.clock.advance(time.nowNs() - board.clock.nowNs());
        chip.advanceTo(time.cycles());
        passLines();
    }
    // Until the chip's next event, and one cycle past it.
    void runToNextEvent() { run(chip.nextEventCycle() - time.cycles() + 1); }
    bool line(int irq) const { return lines_[static_cast<size_t>(irq)]; }

    sim::Board board;
    emu::CoreTime time;
    emu::Chip chip;

private:
    emu::Chip::Row& row(uint32_t address)
    {
        emu::Chip::Row* found = chip.rowAt(address);
        if (found == nullptr) throw std::logic_error("no row at " + emu::hex(address));
        return *found;
    }
    uint32_t offset(uint32_t address) { return address - row(address).at.base; }
    void passLines()
    {
        chip.passLines([this](std::span<const int> irqs, uint32_t levels) {
            for (size_t i = 0; i < irqs.size(); ++i) lines_[static_cast<size_t>(irqs[i])] = ((levels >> i) & 1U) != 0;
        });
    }

    std::array<bool, emu::exception::interrupts> lines_{};
};

}  // namespace emu_test
