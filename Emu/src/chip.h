// The chip as a table: one row per model of a register block, holding where it sits,
// which IRQ each of its interrupt outputs drives and which RCC bits gate and reset it.
// The machine maps, times, resets and wires the models by looping over the rows, and
// knows none of them by name; the rows of the STM32F405's peripherals are built in
// one function (addPeripherals, peripherals/stm32f405.cpp), which hands each model
// what it needs of the board and of the other models as constructor arguments.
//
// What a model keeps of the contract (emu/peripheral.h) is found from its class: a
// model that declares advanceTo or nextEventCycle is brought up to the core's time and
// asked for its next event; one that declares lines has its outputs passed on to the
// NVIC when its count of changes moves. The other models cost those loops nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "emu/error.h"
#include "emu/peripheral.h"
#include "peripherals/rcc.h"

namespace sim {
class Board;
}

namespace emu {

// Every peripheral of the chip sits in a block of 1 KiB on its bus (RM0090 2.3).
inline constexpr uint32_t PERIPHERAL_BLOCK = 0x400;

// Where a model sits and what it is wired to.
struct Placement {
    uint32_t base = 0;
    uint32_t size = PERIPHERAL_BLOCK;
    std::vector<int> irqs = {};  // the IRQ number each output drives, by output
    ClockGate gate = {};         // none: always clocked
};

// The contract's parts a model class declares for itself rather than taking the defaults.
template <class Model>
inline constexpr bool advances = !std::is_same_v<decltype(&Model::advanceTo), decltype(&Peripheral::advanceTo)>;
template <class Model>
inline constexpr bool hasEvents =
    !std::is_same_v<decltype(&Model::nextEventCycle), decltype(&Peripheral::nextEventCycle)>;
template <class Model>
inline constexpr bool keepsTime = advances<Model> || hasEvents<Model>;
template <class Model>
inline constexpr bool drivesLines = !std::is_same_v<decltype(&Model::lines), decltype(&Peripheral::lines)>;

class Chip {
public:
    struct Row {
        Peripheral* model;
        Placement at;
        const uint32_t* enable = nullptr;     // the gate's enable register as RCC holds it
        uint64_t linesAtChange = NOT_PASSED;  // the model's changes when its lines were last passed on

        // An access as the bus makes it: refused while the gate holds the clock off.
        // The row stays as it is; its model takes the access.
        uint32_t read(uint32_t offset) const
        {
            requireClock();
            return model->read(offset);
        }
        void write(uint32_t offset, uint32_t value, uint32_t byteMask) const
        {
            requireClock();
            model->write(offset, value, byteMask);
        }
        void requireClock() const
        {
            if (enable != nullptr && (*enable & at.gate.bit) == 0) [[unlikely]]
                clockOff();
        }
        bool holds(uint32_t address) const { return address >= at.base && address - at.base < at.size; }

    private:
        [[noreturn]] void clockOff() const;
    };
    static constexpr uint64_t NOT_PASSED = UINT64_MAX;

    Chip() = default;
    Chip(const Chip&) = delete;
    Chip& operator=(const Chip&) = delete;

    // A model of the chip's, built here from `args` and placed.
    template <class Model, class... Args>
    Model& add(Placement at, Args&&... args)
    {
        auto model = std::make_unique<Model>(std::forward<Args>(args)...);
        Model& m = *model;
        owned_.push_back(std::move(model));
        place(m, std::move(at));
        return m;
    }
    // A model kept elsewhere (the core's own), placed in the table all the same.
    template <class Model>
    void place(Model& model, Placement&& at)
    {
        static_assert(std::is_base_of_v<Peripheral, Model>);
        // Time without its next event would be skipped over by a wait loop's fast-forward.
        static_assert(advances<Model> == hasEvents<Model>, "a model with time says when its next event is");
        if constexpr (drivesLines<Model>) {
            static_assert(
                requires { Model::outputs; }, "a model with interrupt lines says how many it has");
            if (at.irqs.size() != Model::outputs)
                throw Error(std::string(model.name()) + "'s row wires " + std::to_string(at.irqs.size()) +
                            " interrupt lines; the model has " + std::to_string(Model::outputs));
        } else if (!at.irqs.empty()) {
            throw Error(std::string(model.name()) + "'s row wires interrupt lines the model does not drive");
        }
        Row& row = placeRow(model, std::move(at));
        if constexpr (keepsTime<Model>)
            timed_.push_back(
                Timed{&model, [](Peripheral& m, uint64_t cycle) { static_cast<Model&>(m).Model::advanceTo(cycle); },
                      [](const Peripheral& m) { return static_cast<const Model&>(m).Model::nextEventCycle(); }});
        if constexpr (drivesLines<Model>) driving_.push_back(&row);
    }
    // RCC: the gates of the rows come from its enable registers, and its reset
    // registers reset the rows they name. Before any gated row is placed.
    void clockedBy(Rcc& rcc);

    std::deque<Row>& rows() { return rows_; }
    const std::deque<Row>& rows() const { return rows_; }
    // The row whose block holds the address; nullptr for none.
    Row* rowAt(uint32_t address);
    // The first model of the class; nullptr for none.
    template <class Model>
    const Model* find() const
    {
        for (const Row& row : rows_)
            if (const auto* model = dynamic_cast<const Model*>(row.model)) return model;
        return nullptr;
    }

    // ---- the loops ----
    // Every model at its power-on state; the lines are passed on afresh.
    void reset();
    void advanceTo(uint64_t cycle)
    {
        for (const Timed& t : timed_) t.advanceTo(*t.model, cycle);
    }
    uint64_t nextEventCycle() const
    {
        uint64_t next = NEVER;
        for (const Timed& t : timed_) next = std::min(next, t.nextEventCycle(*t.model));
        return next;
    }
    // The sum of the models' counts of changes.
    uint64_t changes() const { return changes_; }
    // Calls setLines(irqs, levels) for the models whose changes moved since their
    // lines were last passed on: their outputs' IRQs, and the levels (bit i, output i).
    template <class SetLines>
    void passLines(const SetLines& setLines)
    {
        if (changes_ != linesPassedAt_) [[unlikely]]
            passChangedLines(setLines);
    }

private:
    template <class SetLines>
    [[gnu::noinline]] void passChangedLines(const SetLines& setLines)
    {
        linesPassedAt_ = changes_;
        for (Row* row : driving_) {
            const uint64_t changes = row->model->changes();
            if (changes == row->linesAtChange) continue;
            row->linesAtChange = changes;
            setLines(std::span<const int>(row->at.irqs), row->model->lines());
        }
    }

    Row& placeRow(Peripheral& model, Placement at);
    void resetPulsed(uint32_t resetOffset, uint32_t bits);

    std::vector<std::unique_ptr<Peripheral>> owned_;
    std::deque<Row> rows_;  // a deque: the bus and the lists below point into it
    // The models with time, with their own time functions called straight.
    struct Timed {
        Peripheral* model;
        void (*advanceTo)(Peripheral&, uint64_t);
        uint64_t (*nextEventCycle)(const Peripheral&);
    };
    std::vector<Timed> timed_;
    std::vector<Row*> driving_;
    const Rcc* rcc_ = nullptr;
    uint64_t changes_ = 0;                 // every model's changed() counts here too
    uint64_t linesPassedAt_ = NOT_PASSED;  // changes_ when the lines were last passed on
};

// What the chip's models are wired to outside the chip.
struct ChipWiring {
    sim::Board& board;
    const CoreTime& time;
};

// The STM32F405's peripherals that the rig models, one row each.
void addPeripherals(Chip& chip, const ChipWiring& wiring);

}  // namespace emu
