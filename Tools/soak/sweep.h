// The fault sweep: every transfer of the start-up and of a frame of each screen
// refused in turn, at its address and at its last byte, each time followed by a
// clean frame that must show the right picture with the panel set up as at power-up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "press_schedule.h"
#include "runner/firmware.h"
#include "runner/frame_faults.h"

namespace soak {

struct RunReport;

// One frame of the loop in the sweep: the button levels it samples and the transfer
// of the frame refused, counted from 1 within the frame.
struct SweepStep {
    Levels levels{true, true, true};
    std::optional<runner::TransferFault> fault;
};

// Every screen in turn: its frame's 32 transfers refused one at a time (address, then
// last byte), a clean frame after each; then an inverse press with its command
// refused, twice. The screen changes by a next press in a clean frame.
std::vector<SweepStep> sweepPlan();

// The start-up's transfers refused one at a time, each in a fresh run of a firmware
// `fresh` makes, which must then show the first frame right. Merges the runs' reports.
RunReport sweepStartUp(const std::function<std::unique_ptr<runner::Firmware>()>& fresh);

// Adds the figures of `run` to `total`.
void add(RunReport& total, const RunReport& run);

}  // namespace soak
